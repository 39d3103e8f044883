#include "cp932_encoding.hpp"

#include <unordered_map>

#include "jis0208_table.inc"
#include "platform/text.hpp"

namespace tavrel::datagen {

namespace {

// Code point to pointer, as the encoder's "index Shift_JIS pointer": the first
// pointer of a code point, leaving out pointers 8272 to 8835 (the NEC
// selection of IBM extensions, which the IBM rows hold again).
const std::unordered_map<char32_t, unsigned>& pointers() {
  static const auto map = [] {
    std::unordered_map<char32_t, unsigned> m;
    for (unsigned p = 0; p < jis0208::kSize; ++p) {
      const char32_t c = jis0208::kTable[p];
      if (c == 0 || (p >= 8272 && p <= 8835)) continue;
      m.emplace(c, p);
    }
    return m;
  }();
  return map;
}

}  // namespace

std::optional<std::string> encode_cp932(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    char32_t c = next_code_point(utf8, pos);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if (c == 0xA5) {
      out += '\x5C';
      continue;
    }
    if (c == 0x203E) {
      out += '\x7E';
      continue;
    }
    if (c >= 0xFF61 && c <= 0xFF9F) {
      out += static_cast<char>(c - 0xFF61 + 0xA1);
      continue;
    }
    if (c == 0x2212) c = 0xFF0D;
    auto it = pointers().find(c);
    if (it == pointers().end()) return std::nullopt;
    const unsigned pointer = it->second;
    const unsigned lead = pointer / 188;
    const unsigned trail = pointer % 188;
    out += static_cast<char>(lead + (lead < 0x1F ? 0x81 : 0xC1));
    out += static_cast<char>(trail + (trail < 0x3F ? 0x40 : 0x41));
  }
  return out;
}

}  // namespace tavrel::datagen
