// Path components as users see them: the last name, its extension, the base
// name shown in messages.
#pragma once

#include <filesystem>
#include <string>

namespace tavrel {

// The last component of a path as written (trailing separators and "."
// components passed over); empty when there is none or it is "..".
std::string final_path_component(const std::filesystem::path& path);
// The part of the last component after its last "."; empty when there is no
// dot or the only dot opens the name (".cyo").
std::string path_extension(const std::filesystem::path& path);

// The last path component as text; "unknown" when there is none or it is not
// valid UTF-8.
std::string basename(const std::filesystem::path& path);

}  // namespace tavrel
