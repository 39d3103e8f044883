// Byte-to-text decoders of the WHATWG Encoding Standard that the inputs of a
// Japanese pharmacy need: strict UTF-8, Shift_JIS (the decoder behind the
// labels "shift_jis" and "windows-31j") and UTF-16. Each reports whether it
// met malformed input; malformed sequences decode as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace tavrel {

struct DecodedText {
  std::string text;  // UTF-8
  bool malformed = false;
};

bool is_valid_utf8(std::string_view bytes);
DecodedText decode_utf8_lossy(std::string_view bytes);
DecodedText decode_shift_jis(std::string_view bytes);
DecodedText decode_utf16(std::string_view bytes, bool big_endian);

}  // namespace tavrel
