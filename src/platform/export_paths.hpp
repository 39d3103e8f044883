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
// Only looks; write_unique_export_file creates the file. A folder inside the
// application data folder (links resolved) is refused: an export there would
// stand among the stores' files and break their listings.
Result<std::filesystem::path> create_unique_path(const std::filesystem::path& folder, std::string_view prefix,
                                                 std::string_view extension, std::string_view stamp);

// Creates the export file under the name create_unique_path finds, never over
// anything. A name another export takes between the look and the creation
// moves the file on to the next free name, so exports into one folder at the
// same moment all succeed. Its refusals are passed on; every name taken by
// then fails as it does; a file that cannot be created or written fails with
// OUTPUT_WRITE_FAILED `write_failure`, and nothing stays under the name.
Result<std::filesystem::path> write_unique_export_file(const std::filesystem::path& folder, std::string_view prefix,
                                                       std::string_view extension, std::string_view stamp,
                                                       std::string_view bytes, std::string_view write_failure);

// Whether `folder` is the application data folder or lies inside it,
// whichever path reaches it: links resolved, and folders compared by device
// and inode, so that a bind mount of the folder or of one inside it counts.
bool is_inside_app_data_dir(const std::filesystem::path& folder);

}  // namespace tavrel
