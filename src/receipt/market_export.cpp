/*
 * Picks an output path that is not yet taken. It tries "<prefix>_<stamp>.<extension>" in the
 * folder, then the same name with "_01" to "_99" before the dot. It fails once all hundred names
 * exist.
 */
#include "receipt/market_export.hpp"

#include <cstdio>

#include "platform/files.hpp"

namespace tavrel {

std::expected<std::filesystem::path, SafeError> create_unique_path(const std::filesystem::path& folder,
                                                                   std::string_view prefix,
                                                                   std::string_view extension,
                                                                   std::string_view stamp) {
  const std::string base = std::string(prefix) + "_" + std::string(stamp);
  auto candidate = folder / (base + "." + std::string(extension));
  if (!path_exists(candidate)) return candidate;
  for (int n = 1; n <= 99; ++n) {
    char suffix[8];
    // "%02d" keeps the suffix two digits wide, e.g. n = 7 gives "_07". The 8-byte buffer holds
    // "_99" and its terminator.
    std::snprintf(suffix, sizeof suffix, "_%02d", n);
    candidate = folder / (base + suffix + "." + std::string(extension));
    if (!path_exists(candidate)) return candidate;
  }
  return std::unexpected(
      SafeError{ErrorCode::output_write_failed, "一意な出力ファイル名を作成できませんでした。", std::nullopt});
}

}  // namespace tavrel
