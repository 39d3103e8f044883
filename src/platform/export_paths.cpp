#include "platform/export_paths.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "platform/data_dir.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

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
  // The same folder reached by another way in (a bind mount): compared by
  // identity, from the folder up.
  struct stat target {};
  if (::stat(real_data.c_str(), &target) != 0) return false;
  for (fs::path at = real_folder;; at = at.parent_path()) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) return true;
    if (at == at.parent_path()) return false;
  }
}

Result<fs::path> create_unique_path(const fs::path& folder, std::string_view prefix, std::string_view extension,
                                    std::string_view stamp) {
  if (is_inside_app_data_dir(folder)) {
    return fail(ErrorCode::unsafe_output_detected,
                "アプリのデータフォルダには出力できません。別の出力先フォルダを選んでください。");
  }
  const std::string base = std::string(prefix) + "_" + std::string(stamp);
  auto candidate = folder / (base + "." + std::string(extension));
  if (!taken(candidate)) return candidate;
  for (int n = 1; n <= 99; ++n) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "_%02d", n);
    candidate = folder / (base + suffix + "." + std::string(extension));
    if (!taken(candidate)) return candidate;
  }
  return fail(ErrorCode::output_write_failed, "一意な出力ファイル名を作成できませんでした。");
}

}  // namespace tavrel
