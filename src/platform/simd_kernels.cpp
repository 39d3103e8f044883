/*
 * Holds the out-of-line kernels: plain loops for counting line feeds and splitting unquoted lines,
 * an SSE2 line-feed counter, and the measuring builds' switch.
 */
#include "platform/simd_kernels.hpp"

#if defined(TAVREL_KERNEL_AB)
#include <cstdlib>
#include <string>
#endif

namespace tavrel::kernels {

std::size_t count_line_breaks_plain(const char* p, const char* end) {
  std::size_t count = 0;
  for (; p < end; ++p) count += *p == '\n';
  return count;
}

bool split_unquoted_plain(std::string_view line, char delimiter, std::vector<std::string_view>& fields) {
  fields.clear();
  const char* const end = line.data() + line.size();
  const char* start = line.data();
  for (const char* p = start; p != end; ++p) {
    // Returns at the first quote; fields already gathered stay in the vector.
    if (*p == '"') return false;
    if (*p == delimiter) {
      fields.emplace_back(start, static_cast<std::size_t>(p - start));
      start = p + 1;
    }
  }
  // The text after the last delimiter is always a field, so an empty line yields one empty field
  // and "a,b," yields three.
  fields.emplace_back(start, static_cast<std::size_t>(end - start));
  return true;
}

#if TAVREL_VECTOR_KERNELS

std::size_t count_line_breaks_vector(const char* p, const char* end) {
  std::size_t count = 0;
  const __m128i newline = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    // Up to 255 blocks summed bytewise, then added up.
    __m128i sums = _mm_setzero_si128();
    int blocks = 0;
    auto add_block = [&](const char* at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      // A matching byte compares as 0xff, that is -1, so subtracting it adds one to that byte's
      // lane.
      sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(v, newline));
    };
    for (; blocks + 4 <= 255 && end - p >= 64; blocks += 4, p += 64) {
      add_block(p);
      add_block(p + 16);
      add_block(p + 32);
      add_block(p + 48);
    }
    for (; blocks < 255 && end - p >= 16; ++blocks, p += 16) add_block(p);
    // At most 255 blocks keep each byte lane below 256; the sum of absolute differences against
    // zero adds each half's eight lanes into one total.
    const __m128i wide = _mm_sad_epu8(sums, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(wide)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(wide, wide)));
  }
  for (; p < end; ++p) count += *p == '\n';
  return count;
}
#endif

#if defined(TAVREL_KERNEL_AB)
bool plain_chosen(std::string_view kernel) {
  const char* listed = std::getenv("TAVREL_PLAIN_KERNELS");
  if (listed == nullptr) return false;
  const std::string list = std::string(",") + listed + ",";
  return list.find("," + std::string(kernel) + ",") != std::string::npos || list == ",all,";
}
#endif

}  // namespace tavrel::kernels
