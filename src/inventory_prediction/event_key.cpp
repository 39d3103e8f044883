#include "inventory_prediction/event_key.hpp"

#include <bit>
#include <cstring>
#include <ostream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "inventory_prediction/key_prefix.hpp"
#include "platform/json.hpp"

namespace tavrel {

namespace {

// Each byte's value as a lower-case hexadecimal digit, 0xff for any other.
constexpr std::array<std::uint8_t, 256> kNibbles = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(0xff);
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  return table;
}();

// The eight hexadecimal digits of `bits` in one word, the first digit in the
// highest byte (as key_prefix reads a text). Stored files write five keys an
// event: their digits are made a word at a time.
std::uint64_t hex_word(std::uint32_t bits) {
  std::uint64_t x = bits;
  // Each digit's value into a byte of its own, the last digit lowest.
  x = (x | (x << 16)) & 0x0000ffff0000ffffULL;
  x = (x | (x << 8)) & 0x00ff00ff00ff00ffULL;
  x = (x | (x << 4)) & 0x0f0f0f0f0f0f0f0fULL;
  // '0' added to each byte, and 'a' - '0' - 10 more to the values above 9.
  const std::uint64_t letters = ((x + 0x0606060606060606ULL) >> 4) & 0x0101010101010101ULL;
  return x + 0x3030303030303030ULL + letters * static_cast<std::uint64_t>('a' - '0' - 10);
}

#if defined(__SSE2__) && defined(__x86_64__)
// Sixteen lower-case hexadecimal digits as one word, the first digit
// highest; false when any byte is not such a digit.
bool hex_digits_word(const char* at, std::uint64_t& word) {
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

// Writes a hex_word's digits in their order.
void put_hex_word(char* at, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
  std::memcpy(at, &word, sizeof word);
}

}  // namespace

EventKey::EventKey(std::string_view text) {
  if (text.size() == 64) {
    // Keys are read by the hundred thousand: no branch per digit.
    Words words{};
#if defined(__SSE2__) && defined(__x86_64__)
    if (hex_digits_word(text.data(), words[0]) && hex_digits_word(text.data() + 16, words[1]) &&
        hex_digits_word(text.data() + 32, words[2]) && hex_digits_word(text.data() + 48, words[3])) {
      set_words(words);
      return;
    }
#else
    std::uint8_t invalid = 0;
    for (std::size_t w = 0; w < 4; ++w) {
      std::uint64_t word = 0;
      for (std::size_t i = 0; i < 16; ++i) {
        const std::uint8_t v = kNibbles[static_cast<unsigned char>(text[w * 16 + i])];
        invalid |= v & 0xf0;
        word = (word << 4) | (v & 0x0f);
      }
      words[w] = word;
    }
    if (invalid == 0) {
      set_words(words);
      return;
    }
#endif
  }
  if (!text.empty()) set_text(new std::string(text));
}

EventKey EventKey::from_digest(const Digest& digest) {
  Words words;
  for (std::size_t w = 0; w < words.size(); ++w) {
    std::uint64_t word;
    std::memcpy(&word, digest.data() + w * sizeof word, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
    words[w] = word;
  }
  EventKey key;
  key.set_words(words);
  return key;
}

std::string_view EventKey::text(TextBuffer& buffer) const {
  if (kind_ == Kind::text) return text_view();
  for (std::size_t w = 0; w < 4; ++w) {
    put_hex_word(buffer.data() + w * 16, hex_word(static_cast<std::uint32_t>(word(w) >> 32)));
    put_hex_word(buffer.data() + w * 16 + 8, hex_word(static_cast<std::uint32_t>(word(w))));
  }
  return std::string_view(buffer.data(), buffer.size());
}

std::string EventKey::str() const {
  TextBuffer buffer;
  return std::string(text(buffer));
}

std::uint64_t EventKey::prefix() const {
  if (kind_ == Kind::text) return key_prefix(text_view());
  // The first eight digits are the first 32 bits of the digest.
  return hex_word(static_cast<std::uint32_t>(word(0) >> 32));
}

std::strong_ordering EventKey::compare_texts(const EventKey& a, const EventKey& b) {
  EventKey::TextBuffer ba;
  EventKey::TextBuffer bb;
  const int c = a.text(ba).compare(b.text(bb));
  return c < 0 ? std::strong_ordering::less : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

bool operator==(const EventKey& a, std::string_view b) {
  EventKey::TextBuffer buffer;
  return a.text(buffer) == b;
}

std::ostream& operator<<(std::ostream& out, const EventKey& key) {
  EventKey::TextBuffer buffer;
  return out << key.text(buffer);
}

void write_json(JsonWriter& w, const EventKey& key) {
  EventKey::TextBuffer buffer;
  w.string(key.text(buffer));
}

}  // namespace tavrel
