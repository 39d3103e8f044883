// Names of export files: created new in a folder the user picks, never over
// another file and never among the application's own stored files.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/error.hpp"

namespace tavrel {

// prefix + "_" + stamp + "." + extension in `folder`, or, when that name is
// taken, the first free of "_01" to "_99" before the dot. A name counts as
// taken when anything stands there, a link that leads nowhere included.
// Only looks; the caller creates the file exclusively. A folder inside the
// application data folder (links resolved) is refused: an export there would
// stand among the stores' files and break their listings.
Result<std::filesystem::path> create_unique_path(const std::filesystem::path& folder, std::string_view prefix,
                                                 std::string_view extension, std::string_view stamp);

// Whether `folder` is the application data folder or lies inside it,
// whichever path reaches it: links resolved, and folders compared by device
// and inode, so that a bind mount of the folder or of one inside it counts.
bool is_inside_app_data_dir(const std::filesystem::path& folder);

}  // namespace tavrel
