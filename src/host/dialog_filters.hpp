// File-type filters of the open and save dialogs.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::host {

// A glob that matches the extension in any letter case: "cyo" -> "*.[cC][yY][oO]".
std::string extension_pattern(std::string_view extension);

}  // namespace tavrel::host
