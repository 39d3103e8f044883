// Scanning JSON string contents, shared by the writer and the streaming
// reader: both look for the next byte that ends a plain run of text.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/simd_kernels.hpp"

namespace tavrel::json_scan {

// The first quote, backslash or control byte in [p, end); `high` is set when
// a byte before it is not ASCII.
using kernels::string_stop;

// Whether `text` is well-formed UTF-8: no overlong form, surrogate, code
// point above U+10FFFF or cut sequence; the same answer as is_valid_utf8,
// walked a character at a time for texts that are mostly not ASCII.
inline bool valid_utf8(const char* begin, const char* end) {
  const auto* p = reinterpret_cast<const unsigned char*>(begin);
  const auto* stop = reinterpret_cast<const unsigned char*>(end);
  auto follows = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  while (p < stop) {
    const unsigned char b = *p;
    if constexpr (std::endian::native == std::endian::little) {
      // Most characters of Japanese text: three bytes, tested at once
      // (E0 and ED lead forms that may be overlong or surrogates).
      if (stop - p >= 4 && b != 0xE0 && b != 0xED) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        if ((w & 0x00C0C0F0u) == 0x008080E0u) {
          p += 3;
          continue;
        }
      }
    }
    if (b < 0x80) {
      ++p;
    } else if (b < 0xC2) {
      return false;  // a continuation byte, or an overlong two-byte form
    } else if (b < 0xE0) {
      if (stop - p < 2 || !follows(p[1])) return false;
      p += 2;
    } else if (b < 0xF0) {
      if (stop - p < 3 || !follows(p[1]) || !follows(p[2])) return false;
      if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] > 0x9F)) return false;  // overlong; surrogate
      p += 3;
    } else if (b < 0xF5) {
      if (stop - p < 4 || !follows(p[1]) || !follows(p[2]) || !follows(p[3])) return false;
      if ((b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] > 0x8F)) return false;  // overlong; past U+10FFFF
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

// Where the first of the sixteen bytes at `p` that is not JSON white space
// stands; null when all sixteen are. There must be sixteen bytes at `p`.
using kernels::white_space_end16;

// Whether the `n` bytes at `a` and `b` are the same; for keys of a few
// dozen bytes, a word at a time and without a call.
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  auto word = [](const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
  };
  auto half = [](const char* at) {
    std::uint32_t w;
    std::memcpy(&w, at, 4);
    return w;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      if (word(a + i) != word(b + i)) return false;
    }
    return word(a + n - 8) == word(b + n - 8);
  }
  if (n >= 4) return half(a) == half(b) && half(a + n - 4) == half(b + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The same, without telling whether the text before it is ASCII.
inline const char* string_stop(const char* p, const char* end) {
  bool high = false;
  return string_stop(p, end, high);
}

}  // namespace tavrel::json_scan
