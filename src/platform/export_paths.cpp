#include "platform/export_paths.hpp"

#include <cstdio>
#include <string>

#include "platform/files.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

bool taken(const fs::path& candidate) { return path_exists(candidate); }

}  // namespace

Result<fs::path> create_unique_path(const fs::path& folder, std::string_view prefix, std::string_view extension,
                                    std::string_view stamp) {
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
