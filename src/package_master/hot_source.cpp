/*
 * Checks the chosen path's existence and extension, reads the file whole under a size cap and
 * hashes those bytes. A TXT or CSV file is passed on as it is. For a ZIP, one member is picked by
 * name, and only that member is inflated, under its own cap. Its contents replace the archive
 * bytes and its stored name is recorded.
 */
#include "package_master/hot_source.hpp"

#include "platform/crypto.hpp"
#include "platform/file_limits.hpp"
#include "platform/files.hpp"
#include "platform/text_decoding.hpp"
#include "platform/zip_archive.hpp"
#include "platform/paths.hpp"

namespace tavrel {

namespace {

// Only ASCII letters change; bytes of multibyte UTF-8 characters pass through untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The lower-cased extension of the final component, without its point;
// empty when there is none or it is not UTF-8.
std::string lower_extension(const std::filesystem::path& path) {
  // extension() keeps the point, so a size under 2 means no extension or a bare point. For example
  // "Master.ZIP" gives ".ZIP" and then "zip".
  std::string extension = path.filename().extension().string();
  if (extension.size() < 2 || !is_valid_utf8(extension)) return {};
  return ascii_lower(extension.substr(1));
}

struct ChosenMember {
  std::string name;
  std::string content;
};

// The member that holds the master with sales package unit codes: the first
// "*medis*_h.txt", else the first MEDIS text; chosen by name, so only that
// member inflates.
std::optional<ChosenMember> choose_hot_member(std::string archive_bytes) {
  auto archive = ZipArchive::open(std::move(archive_bytes));
  if (!archive) return std::nullopt;
  auto chosen = choose_zip_entry(*archive, [](std::string_view name) {
    const std::string lower = ascii_lower(name);
    // Matching is case-insensitive. A "_h.csv" member is only set aside, since only "_h.txt" is
    // taken outright.
    if (lower.size() < 4 || !(lower.ends_with(".txt") || lower.ends_with(".csv"))) return ZipPick::pass;
    if (!lower.contains("medis")) return ZipPick::pass;
    return lower.ends_with("_h.txt") ? ZipPick::take : ZipPick::set_aside;
  });
  // The outer optional fails when the archive cannot be walked and the inner one is empty when no
  // member matched; both give no member.
  if (!chosen || !*chosen) return std::nullopt;
  auto name = archive->entry_name(**chosen);
  auto content = archive->entry_content(**chosen, file_limits::hot_master_member_bytes);
  if (!name || !content) return std::nullopt;
  return ChosenMember{std::move(*name), std::move(*content)};
}

}  // namespace

Result<HotSourceFile> read_hot_source(const std::filesystem::path& path) {
  const std::string file_name = basename(path);
  auto fail = [&](ErrorCode code, std::string_view message) {
    return std::unexpected(Error{code, std::string(message), file_name});
  };
  if (!path_exists(path)) return fail(ErrorCode::file_not_found, "ファイルが見つかりません。");
  const std::string extension = lower_extension(path);
  if (extension != "zip" && extension != "txt" && extension != "csv") {
    return fail(ErrorCode::invalid_extension, "HOTコードマスターは .zip / .txt / .csv を選択してください。");
  }
  auto bytes = read_file(path, file_limits::hot_master_file);
  if (!bytes) return fail(ErrorCode::read_failed, "HOTコードマスターを読み取れませんでした。");

  HotSourceFile source;
  // Hashed before a member is chosen, so for a ZIP the hash is of the whole archive.
  source.source_file_hash = sha256_hex(*bytes);
  source.source_file_basename = file_name;
  if (extension != "zip") {
    source.bytes = std::move(*bytes);
    return source;
  }
  auto member = choose_hot_member(std::move(*bytes));
  if (!member) {
    // A bad archive, no matching member and an oversized member all end in this one message.
    return fail(ErrorCode::parse_failed, "ZIP内の販売包装単位コード付きHOTファイルを取得できませんでした。");
  }
  source.bytes = std::move(member->content);
  source.selected_inner_file_name = std::move(member->name);
  return source;
}

}  // namespace tavrel
