/*
 * Loads a HOT master source chosen by the user and returns its content bytes, the SHA-256 of the
 * file and its basename. A .txt or .csv file is taken whole. A .zip is inflated in memory and one
 * text member is picked by name: a MEDIS file ending in _h.txt is preferred, and the first other
 * MEDIS text is used only if none follows. The hash always covers the file on disk, never the
 * extracted member.
 */
#include "hot_code_master/hot_source.hpp"

#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/text_decoding.hpp"
#include "platform/zip_archive.hpp"
#include "receipt/input.hpp"

namespace tavrel {

namespace {

// Only A to Z change; the bytes of multi-byte UTF-8 characters pass through untouched, so names
// with Japanese text are preserved.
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
  std::string extension = path.filename().extension().string();
  // A size below 2 rules out both an empty extension and a bare "."; for example, "ARCHIVE.ZIP"
  // gives "zip".
  if (extension.size() < 2 || !is_valid_utf8(extension)) return {};
  return ascii_lower(extension.substr(1));
}

struct ChosenMember {
  std::string name;
  std::string content;
};

// The member that holds the master with sales package unit codes.
std::optional<ChosenMember> choose_hot_member(std::string archive) {
  std::optional<ChosenMember> chosen;
  auto is_text_member = [](std::string_view name) {
    const std::string lower = ascii_lower(name);
    return lower.size() >= 4 && (lower.ends_with(".txt") || lower.ends_with(".csv"));
  };
  auto take = [&](std::string name, std::string content) {
    const std::string lower = ascii_lower(name);
    // A lower-cased name such as "medis_h.txt" is taken at once, and returning true ends the walk,
    // so later members are never read.
    if (lower.contains("medis") && lower.ends_with("_h.txt")) {
      chosen = ChosenMember{std::move(name), std::move(content)};
      return true;
    }
    // The first plain MEDIS text is kept in case no "_h" edition follows.
    if (!chosen && lower.contains("medis")) chosen = ChosenMember{std::move(name), std::move(content)};
    return false;
  };
  // A member that cannot be read, or that exceeds kMaxHotMemberBytes, fails the whole archive. A
  // walk that finds no member containing "medis" leaves chosen empty, which the caller also treats
  // as a failure.
  if (!visit_zip_entries(std::move(archive), kMaxHotMemberBytes, is_text_member, take)) return std::nullopt;
  return chosen;
}

}  // namespace

std::expected<HotSourceFile, SafeError> read_hot_source(const std::filesystem::path& path) {
  const std::string file_name = basename(path);
  auto fail = [&](ErrorCode code, std::string_view message) {
    return std::unexpected(SafeError{code, std::string(message), file_name});
  };
  // The checks run in the order existence, extension, read, and each error carries the basename.
  if (!path_exists(path)) return fail(ErrorCode::file_not_found, "ファイルが見つかりません。");
  const std::string extension = lower_extension(path);
  if (extension != "zip" && extension != "txt" && extension != "csv") {
    return fail(ErrorCode::invalid_extension, "HOTコードマスターは .zip / .txt / .csv を選択してください。");
  }
  auto bytes = read_file(path);
  if (!bytes) return fail(ErrorCode::read_failed, "HOTコードマスターを読み取れませんでした。");

  HotSourceFile source;
  source.source_file_hash = sha256_hex(*bytes);
  source.source_file_basename = file_name;
  if (extension != "zip") {
    source.bytes = std::move(*bytes);
    return source;
  }
  auto member = choose_hot_member(std::move(*bytes));
  if (!member) {
    return fail(ErrorCode::parse_failed, "ZIP内の販売包装単位コード付きHOTファイルを取得できませんでした。");
  }
  source.bytes = std::move(member->content);
  source.selected_inner_file_name = std::move(member->name);
  return source;
}

}  // namespace tavrel
