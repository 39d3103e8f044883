// The per-user folder where the application keeps its files.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

namespace tavrel {

// Linux: $XDG_DATA_HOME/tavrelorrin, else ~/.local/share/tavrelorrin.
// macOS: ~/Library/Application Support/jp.Tavrel.TavrelOrrin.
// None when the home folder cannot be determined. Nothing is created.
std::optional<std::filesystem::path> platform_app_data_dir();

// Who besides the user may use a data folder, told from the folder itself
// (links followed). Folders are created 0700; a folder of the user's own
// that is open to others (left by an older version, or reached through a
// link) is closed to them here. A folder that another user owns, or that is
// shared on purpose (sticky, as /tmp is) and open to others, is left as it
// stands: in either, another user could plant files or hold the folder's
// lock, so it must not hold the user's data.
enum class DataDirAccess {
  users_alone,     // the user's own, closed to others (now, if not before)
  other_owner,     // another user's
  open_to_others,  // the user's own, open to others and left so: shared on
                   // purpose, or its mode cannot be changed
};

// The open folder `fd`.
DataDirAccess make_data_dir_private(int fd);
// The folder at `dir`; errc::no_such_file_or_directory when nothing is
// there, the error of opening it when it cannot be told (not a folder, no
// permission to search the folders above it).
std::expected<DataDirAccess, std::error_code> make_data_dir_private(const std::filesystem::path& dir);

}  // namespace tavrel
