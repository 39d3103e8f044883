// The byte-scanning kernels of the readers and writers, each as a plain
// loop and, where the machine has SSE2 and a benchmark showed that it pays,
// beside it a vector loop over sixteen bytes at a time. Callers use the
// unsuffixed name. Both twins give the same answer on every input
// (simd_kernels_test holds them to it). A build with TAVREL_KERNEL_AB
// defined chooses each twin at start from the environment, for measuring.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define TAVREL_VECTOR_KERNELS 1
#endif

namespace tavrel::kernels {

// --- The first quote, backslash or control byte of a JSON string's text in
// [p, end); `high` is set when a byte before it is not ASCII.

inline const char* string_stop_plain(const char* p, const char* end, bool& high) {
  // Eight bytes at a time while none of them is a quote, a backslash or a
  // control character.
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    auto has_zero = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
    const std::uint64_t stop =
        has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\')) | ((w - ones * 0x20) & ~w & highs);
    if (stop) break;
    high |= (w & highs) != 0;
    p += 8;
  }
  for (; p < end; ++p) {
    const unsigned char b = static_cast<unsigned char>(*p);
    if (b == '"' || b == '\\' || b < 0x20) return p;
    high |= b >= 0x80;
  }
  return p;
}

// --- Where the first of the sixteen bytes at `p` that is not JSON white
// space (space, line feed, tab, carriage return) stands; null when all
// sixteen are. There must be sixteen bytes at `p`.

inline const char* white_space_end16_plain(const char* p) {
  for (int i = 0; i < 16; ++i) {
    if (p[i] != ' ' && p[i] != '\n' && p[i] != '\t' && p[i] != '\r') return p + i;
  }
  return nullptr;
}

// --- Sixteen lower-case hexadecimal digits at `at` as one word, the first
// digit highest; false when any byte is not such a digit.

namespace detail {
// Each byte's value as a lower-case hexadecimal digit, 0xff for any other.
inline constexpr auto kNibbles = [] {
  struct Table {
    std::uint8_t of[256];
  } table{};
  for (auto& v : table.of) v = 0xff;
  for (int c = '0'; c <= '9'; ++c) table.of[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) table.of[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  return table;
}();
}  // namespace detail

inline bool hex16_word_plain(const char* at, std::uint64_t& word) {
  std::uint8_t invalid = 0;
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint8_t v = detail::kNibbles.of[static_cast<unsigned char>(at[i])];
    invalid |= v & 0xf0;
    w = (w << 4) | (v & 0x0f);
  }
  word = w;
  return invalid == 0;
}

#if TAVREL_VECTOR_KERNELS
inline bool hex16_word_vector(const char* at, std::uint64_t& word) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  // Signed comparisons: bytes of 0x80 and above lie in neither range.
  auto within = [&](char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(high + 1))));
  };
  const __m128i digit = within('0', '9');
  const __m128i letter = within('a', 'f');
  if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xffff) return false;
  const __m128i base =
      _mm_or_si128(_mm_and_si128(digit, _mm_set1_epi8('0')), _mm_and_si128(letter, _mm_set1_epi8('a' - 10)));
  const __m128i values = _mm_sub_epi8(v, base);
  // Each pair of digits into the low byte of its 16-bit lane, then packed.
  const __m128i pairs =
      _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00ff)), 4), _mm_srli_epi16(values, 8));
  const auto bytes = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(pairs, pairs)));
  // The first pair is the lowest byte: turned so that it is the highest.
  word = __builtin_bswap64(bytes);
  return true;
}
#endif

// --- The line feeds in [p, end).

std::size_t count_line_breaks_plain(const char* p, const char* end);
#if TAVREL_VECTOR_KERNELS
std::size_t count_line_breaks_vector(const char* p, const char* end);
#endif

// --- `line` split at every `delimiter` into `fields` (cleared first); false
// when the line holds a double quote, which the full reading rules must
// then split (`fields` is left unspecified).

bool split_unquoted_plain(std::string_view line, char delimiter, std::vector<std::string_view>& fields);

// --- The twins the readers use. Measured with stored_json_bench and
// prediction_bench (vector against plain, alternating, on the bench cores):
// the key digits and the line-feed count read 15-50 % and 10-40 % faster as
// vectors; the string scan, the white-space skip and the CSV split did not
// gain clearly (plain as fast or faster on short strings and lines), so they
// keep their plain loop only.

#if defined(TAVREL_KERNEL_AB)
// A measuring build: each kernel's twin is chosen at start from
// TAVREL_PLAIN_KERNELS (a comma-separated list of kernel names).
bool plain_chosen(std::string_view kernel);
#define TAVREL_CHOOSE(name, call_vector, call_plain) \
  static const bool plain = plain_chosen(name);      \
  return plain ? (call_plain) : (call_vector)
#elif TAVREL_VECTOR_KERNELS
#define TAVREL_CHOOSE(name, call_vector, call_plain) return (call_vector)
#endif

inline const char* string_stop(const char* p, const char* end, bool& high) {
  return string_stop_plain(p, end, high);
}

inline const char* white_space_end16(const char* p) { return white_space_end16_plain(p); }

inline bool hex16_word(const char* at, std::uint64_t& word) {
#if TAVREL_VECTOR_KERNELS
  TAVREL_CHOOSE("hex16_word", hex16_word_vector(at, word), hex16_word_plain(at, word));
#else
  return hex16_word_plain(at, word);
#endif
}

inline std::size_t count_line_breaks(const char* p, const char* end) {
#if TAVREL_VECTOR_KERNELS
  TAVREL_CHOOSE("count_line_breaks", count_line_breaks_vector(p, end), count_line_breaks_plain(p, end));
#else
  return count_line_breaks_plain(p, end);
#endif
}

inline bool split_unquoted(std::string_view line, char delimiter, std::vector<std::string_view>& fields) {
  return split_unquoted_plain(line, delimiter, fields);
}

#undef TAVREL_CHOOSE

}  // namespace tavrel::kernels
