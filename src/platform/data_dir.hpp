// The per-user folder where the application keeps its files.
#pragma once

#include <filesystem>
#include <optional>

namespace tavrel {

// Linux: $XDG_DATA_HOME/tavrelorrin, else ~/.local/share/tavrelorrin.
// macOS: ~/Library/Application Support/jp.Tavrel.TavrelOrrin.
// None when the home folder cannot be determined. Nothing is created.
std::optional<std::filesystem::path> platform_app_data_dir();

}  // namespace tavrel
