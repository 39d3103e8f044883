#include "platform/export_paths.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/data_dir.hpp"
#include "platform/files.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

constexpr int kLastNumber = 99;

// prefix_stamp.extension for 0, else prefix_stamp_NN.extension.
fs::path export_name(const fs::path& folder, std::string_view prefix, std::string_view stamp,
                     std::string_view extension, int number) {
  std::string name = std::string(prefix) + "_" + std::string(stamp);
  if (number > 0) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "_%02d", number);
    name += suffix;
  }
  return folder / (name + "." + std::string(extension));
}

bool taken(const fs::path& candidate) {
  struct stat st {};
  return ::lstat(candidate.c_str(), &st) == 0 || errno != ENOENT;
}

bool is_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

using FolderIdentity = std::pair<dev_t, ino_t>;

std::optional<FolderIdentity> identity_of(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderIdentity{st.st_dev, st.st_ino};
}

// The data folder and every folder inside it, by device and inode, so that
// one reached by another way in (a link, a bind mount of a store's folder) is
// known whatever its path. A link inside counts as the folder it leads to but
// is not walked into. The folder holds few folders; its files are only passed.
std::set<FolderIdentity> data_folder_identities(const fs::path& data) {
  std::set<FolderIdentity> found;
  if (auto id = identity_of(data)) found.insert(*id);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(data, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const auto type = it->symlink_status(ec).type();
    if (ec) {
      ec.clear();
      continue;
    }
    if (type != fs::file_type::directory && type != fs::file_type::symlink) continue;
    if (auto id = identity_of(it->path())) found.insert(*id);
  }
  return found;
}

}  // namespace

bool is_inside_app_data_dir(const fs::path& folder) {
  const auto data = platform_app_data_dir();
  if (!data) return false;
  std::error_code ec;
  const fs::path real_folder = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) return false;
  const fs::path real_data = fs::weakly_canonical(fs::absolute(*data, ec), ec);
  if (ec) return false;
  if (is_within(real_folder, real_data)) return true;
  const auto inside = data_folder_identities(real_data);
  if (inside.empty()) return false;
  for (fs::path at = real_folder;; at = at.parent_path()) {
    if (auto id = identity_of(at); id && inside.contains(*id)) return true;
    if (at == at.parent_path()) return false;
  }
}

Result<fs::path> create_unique_path(const fs::path& folder, std::string_view prefix, std::string_view extension,
                                    std::string_view stamp) {
  if (is_inside_app_data_dir(folder)) {
    return fail(ErrorCode::unsafe_output_detected,
                "アプリのデータフォルダには出力できません。別の出力先フォルダを選んでください。");
  }
  for (int n = 0; n <= kLastNumber; ++n) {
    auto candidate = export_name(folder, prefix, stamp, extension, n);
    if (!taken(candidate)) return candidate;
  }
  return fail(ErrorCode::output_write_failed, "一意な出力ファイル名を作成できませんでした。");
}

Result<fs::path> write_unique_export_file(const fs::path& folder, std::string_view prefix, std::string_view extension,
                                          std::string_view stamp, std::string_view bytes,
                                          std::string_view write_failure) {
  // Refuses the app's own data folder, and a folder where every name is taken.
  TRY(create_unique_path(folder, prefix, extension, stamp));
  // Every name in turn: the writer passes those taken, also those taken since.
  std::vector<fs::path> names;
  for (int n = 0; n <= kLastNumber; ++n) names.push_back(export_name(folder, prefix, stamp, extension, n));
  auto written = write_file_exclusive_first_free(names, [&](const auto& write) { return write(bytes); });
  if (written) return names[*written];
  if (written.error() == std::errc::file_exists) {
    return fail(ErrorCode::output_write_failed, "一意な出力ファイル名を作成できませんでした。");
  }
  return fail(ErrorCode::output_write_failed, write_failure);
}

}  // namespace tavrel
