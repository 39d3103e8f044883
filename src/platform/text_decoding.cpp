#include "platform/text_decoding.hpp"

#include "jis0208_table.inc"
#include "platform/text.hpp"

namespace tavrel {

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const unsigned char b = static_cast<unsigned char>(bytes[pos]);
    if (b < 0x80) {
      ++pos;
      continue;
    }
    std::size_t before = pos;
    char32_t c = next_code_point(bytes, pos);
    // next_code_point advances one byte on a malformed sequence; a genuine
    // U+FFFD (EF BF BD) advances three.
    if (c == 0xFFFD && pos - before == 1) return false;
  }
  return true;
}

DecodedText decode_utf8_lossy(std::string_view bytes) {
  // WHATWG UTF-8 decoding: a maximal subpart of an ill-formed sequence
  // becomes one U+FFFD.
  DecodedText out;
  out.text.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    unsigned char b = at(i);
    if (b < 0x80) {
      out.text += static_cast<char>(b);
      ++i;
      continue;
    }
    int needed = 0;
    char32_t cp = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
      needed = 2, cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
      needed = 3, cp = b & 0x07;
    } else {
      out.malformed = true;
      append_utf8(out.text, 0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool bad = false;
    for (int k = 0; k < needed; ++k, ++j) {
      if (j >= n) {
        bad = true;
        break;
      }
      unsigned char c = at(j);
      if (c < lower || c > upper) {
        bad = true;
        break;
      }
      lower = 0x80, upper = 0xBF;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (bad) {
      out.malformed = true;
      append_utf8(out.text, 0xFFFD);
      i = j;  // the offending byte is processed again
      continue;
    }
    append_utf8(out.text, cp);
    i = j;
  }
  return out;
}

DecodedText decode_shift_jis(std::string_view bytes) {
  DecodedText out;
  out.text.reserve(bytes.size() + bytes.size() / 2);
  unsigned lead = 0;
  auto error = [&] {
    out.malformed = true;
    append_utf8(out.text, 0xFFFD);
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned byte = static_cast<unsigned char>(bytes[i]);
    if (lead != 0) {
      const unsigned l = lead;
      lead = 0;
      const unsigned offset = byte < 0x7F ? 0x40 : 0x41;
      const unsigned lead_offset = l < 0xA0 ? 0x81 : 0xC1;
      if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC)) {
        const unsigned pointer = (l - lead_offset) * 188 + byte - offset;
        if (pointer >= 8836 && pointer <= 10715) {
          append_utf8(out.text, 0xE000 - 8836 + pointer);
          continue;
        }
        if (pointer < jis0208::kSize && jis0208::kTable[pointer] != 0) {
          append_utf8(out.text, jis0208::kTable[pointer]);
          continue;
        }
      }
      error();
      if (byte < 0x80) out.text += static_cast<char>(byte);  // an ASCII trail byte stands on its own
      continue;
    }
    if (byte < 0x80) {
      out.text += static_cast<char>(byte);
    } else if (byte == 0x80) {
      append_utf8(out.text, 0x80);
    } else if (byte >= 0xA1 && byte <= 0xDF) {
      append_utf8(out.text, 0xFF61 - 0xA1 + byte);
    } else if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) {
      lead = byte;
    } else {
      error();
    }
  }
  if (lead != 0) error();
  return out;
}

DecodedText decode_utf16(std::string_view bytes, bool big_endian) {
  DecodedText out;
  out.text.reserve(bytes.size());
  auto unit = [&](std::size_t i) -> char32_t {
    const unsigned a = static_cast<unsigned char>(bytes[i]);
    const unsigned b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 < bytes.size()) {
        char32_t low = unit(i + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          append_utf8(out.text, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          i += 2;
          continue;
        }
      }
      out.malformed = true;
      append_utf8(out.text, 0xFFFD);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      out.malformed = true;
      append_utf8(out.text, 0xFFFD);
    } else {
      append_utf8(out.text, u);
    }
  }
  if (i < bytes.size()) {
    out.malformed = true;
    append_utf8(out.text, 0xFFFD);
  }
  return out;
}

}  // namespace tavrel
