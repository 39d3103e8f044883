// Claims file paths: the extension check and the base names shown to users.
#pragma once

#include <filesystem>
#include <string>

#include "records/errors.hpp"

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

// The path of an existing ".cyo" file (extension in any ASCII case), or
// "FILE_NOT_FOUND" / "INVALID_EXTENSION" naming the file. Touches nothing.
Result<std::filesystem::path> validate_cyo_path(const std::filesystem::path& path);

}  // namespace tavrel
