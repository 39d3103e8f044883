// Names of export files: created new in a folder the user picks, never over
// another file.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/error.hpp"

namespace tavrel {

// prefix + "_" + stamp + "." + extension in `folder`, or, when that name is
// taken, the first free of "_01" to "_99" before the dot. Only looks; the
// caller creates the file exclusively.
Result<std::filesystem::path> create_unique_path(const std::filesystem::path& folder, std::string_view prefix,
                                                 std::string_view extension, std::string_view stamp);

}  // namespace tavrel
