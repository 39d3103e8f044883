// The per-user folder where the application keeps its files.
#pragma once

#include <filesystem>
#include <optional>

namespace tavrel {

// Linux: $XDG_DATA_HOME/tavrelorrin, else ~/.local/share/tavrelorrin.
// macOS: ~/Library/Application Support/jp.Tavrel.TavrelOrrin.
// None when the home folder cannot be determined. Nothing is created.
std::optional<std::filesystem::path> platform_app_data_dir();

// Folders are created 0700; a folder left by an older version, or one the
// user reaches through a link, open to other users of the machine, is closed
// to them here. Only a folder of the user's own that is not shared (no
// sticky bit) is changed (the link's target, not the link); anything else is
// left as it stands.
void restrict_existing_data_dir(const std::filesystem::path& dir);

}  // namespace tavrel
