// File paths inside a command's arguments. The operating system reads a path
// only up to its first NUL byte, so "/etc/passwd\0.cyo" would pass a check of
// its extension and open another file: such a path is refused before any
// command sees it.
#pragma once

#include <optional>
#include <string>

#include "platform/json.hpp"

namespace tavrel {

// The refusal when a path anywhere in an argument's value (a member named as
// a path, at any depth: filePaths, filePath, outputDir, drugMasterPath,
// path) holds a NUL byte; nothing otherwise. `key` is the argument's own key.
std::optional<std::string> path_with_nul_byte(std::string_view key, const Json& value);

}  // namespace tavrel
