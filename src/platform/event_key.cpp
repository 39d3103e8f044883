#include "platform/event_key.hpp"

#include <bit>
#include <cstring>
#include <ostream>

#include "platform/key_prefix.hpp"
#include "platform/json.hpp"
#include "platform/simd_kernels.hpp"

namespace tavrel {

namespace {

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
    if (kernels::hex16_word(text.data(), words[0]) && kernels::hex16_word(text.data() + 16, words[1]) &&
        kernels::hex16_word(text.data() + 32, words[2]) && kernels::hex16_word(text.data() + 48, words[3])) {
      set_words(words);
      return;
    }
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
