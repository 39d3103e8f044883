#include "platform/text_decoding.hpp"

#include <cstdint>
#include <cstring>

#include "jis0208_table.inc"
#include "platform/text.hpp"

#include <cstdint>
#include <cstring>

namespace tavrel {

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Plain ASCII eight bytes at a time.
    if (pos + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + pos, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        pos += 8;
        continue;
      }
    }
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

namespace {

// Writes a code point below U+10000 as UTF-8 at `out`; returns the new end.
inline char* put_bmp(char* out, char32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

DecodedText decode_shift_jis(std::string_view bytes) {
  // Every input byte yields at most three output bytes (a half-width katakana
  // byte becomes three; a pair becomes at most three; U+FFFD is three), so
  // the output is written into a buffer of three times the input's size.
  DecodedText out;
  out.text.resize_and_overwrite(bytes.size() * 3, [&](char* const buffer, std::size_t) {
    char* w = buffer;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    auto error = [&] {
      out.malformed = true;
      w = put_bmp(w, 0xFFFD);
    };
    while (i < n) {
      // ASCII runs are copied eight bytes at a time.
      while (i + 8 <= n) {
        std::uint64_t chunk;
        std::memcpy(&chunk, in + i, 8);
        if (chunk & 0x8080808080808080ull) break;
        std::memcpy(w, in + i, 8);
        w += 8;
        i += 8;
      }
      if (i >= n) break;
      const unsigned byte = in[i++];
      if (byte < 0x80) {
        *w++ = static_cast<char>(byte);
      } else if (byte >= 0xA1 && byte <= 0xDF) {
        w = put_bmp(w, 0xFF61 - 0xA1 + byte);
      } else if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) {
        if (i >= n) {
          error();  // a lead byte at the end
          break;
        }
        const unsigned lead = byte;
        const unsigned trail = in[i];
        const unsigned offset = trail < 0x7F ? 0x40 : 0x41;
        const unsigned lead_offset = lead < 0xA0 ? 0x81 : 0xC1;
        if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC)) {
          const unsigned pointer = (lead - lead_offset) * 188 + trail - offset;
          if (pointer >= 8836 && pointer <= 10715) {
            w = put_bmp(w, 0xE000 - 8836 + pointer);
            ++i;
            continue;
          }
          if (pointer < jis0208::kSize && jis0208::kTable[pointer] != 0) {
            w = put_bmp(w, jis0208::kTable[pointer]);
            ++i;
            continue;
          }
        }
        error();
        // An ASCII trail byte stands on its own: it is read again.
        if (trail >= 0x80) ++i;
      } else if (byte == 0x80) {
        w = put_bmp(w, 0x80);
      } else {
        error();
      }
    }
    return static_cast<std::size_t>(w - buffer);
  });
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
