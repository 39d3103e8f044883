/*
 * Checks a chosen claims path and gives the name that errors show. A path must exist and end in
 * ".cyo", in any letter case.
 */
#include "receipt/input.hpp"

#include "platform/files.hpp"
#include "platform/text.hpp"
#include "platform/text_decoding.hpp"

namespace tavrel {

std::string basename(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  // An empty tail, "." or "..", or a name that is not UTF-8 is shown as "unknown" rather than as
  // raw bytes.
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return "unknown";
  return name;
}

std::expected<std::filesystem::path, SafeError> validate_cyo_path(const std::filesystem::path& path) {
  if (!path_exists(path)) {
    return std::unexpected(SafeError{ErrorCode::file_not_found, "ファイルが見つかりません。", basename(path)});
  }
  std::string extension = path.extension().string();
  // The size test keeps the match to exactly ".cyo": "a.xcyo" has the extension ".xcyo", which
  // ends in ".cyo" but is five characters, so it is refused.
  if (extension.size() != 4 || !ends_with_ascii_case_insensitive(extension, ".cyo")) {
    return std::unexpected(
        SafeError{ErrorCode::invalid_extension, ".cyoファイルのみ選択できます。", basename(path)});
  }
  return path;
}

}  // namespace tavrel
