// Decides the encoding of a whole input file and decodes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

struct DecodedFile {
  std::string label;  // "utf-8-bom", "utf-8", "cp932" or "shift_jis"
  std::string text;   // never begins with a byte-order mark
};

// UTF-8 with or without a byte-order mark, UTF-16 with a mark, or Shift_JIS /
// Windows-31J. None when the bytes fit none of them without malformed input.
std::optional<DecodedFile> decode_bytes(std::string_view bytes);

}  // namespace tavrel
