// UTF-8 to Shift_JIS / Windows-31J bytes as the WHATWG Shift_JIS encoder
// writes them, for generated test files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrel::datagen {

// None when a character has no Shift_JIS form.
std::optional<std::string> encode_cp932(std::string_view utf8);

}  // namespace tavrel::datagen
