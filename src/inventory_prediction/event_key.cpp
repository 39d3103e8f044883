#include "inventory_prediction/event_key.hpp"

#include <ostream>

#include "inventory_prediction/key_prefix.hpp"
#include "platform/json.hpp"

namespace tavrel {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Each byte's value as a lower-case hexadecimal digit, 0xff for any other.
constexpr std::array<std::uint8_t, 256> kNibbles = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(0xff);
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  return table;
}();

}  // namespace

EventKey::EventKey(std::string_view text) {
  if (text.size() == 64) {
    // Keys are read by the hundred thousand: no branch per digit.
    Words words{};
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
      value_ = words;
      return;
    }
  }
  value_ = std::string(text);
}

EventKey EventKey::from_digest(const Digest& digest) {
  Words words{};
  for (std::size_t i = 0; i < digest.size(); ++i) words[i / 8] = (words[i / 8] << 8) | digest[i];
  EventKey key;
  key.value_ = words;
  return key;
}

std::string_view EventKey::text(TextBuffer& buffer) const {
  if (const auto* text = std::get_if<std::string>(&value_)) return *text;
  const Words& words = std::get<Words>(value_);
  for (std::size_t i = 0; i < 64; ++i) {
    buffer[i] = kHexDigits[(words[i / 16] >> (60 - 4 * (i % 16))) & 0xf];
  }
  return std::string_view(buffer.data(), buffer.size());
}

std::string EventKey::str() const {
  TextBuffer buffer;
  return std::string(text(buffer));
}

std::uint64_t EventKey::prefix() const {
  if (const auto* text = std::get_if<std::string>(&value_)) return key_prefix(*text);
  // The first eight digits are the first 32 bits of the digest.
  const std::uint64_t high = std::get<Words>(value_)[0] >> 32;
  std::uint64_t prefix = 0;
  for (int i = 7; i >= 0; --i) prefix = (prefix << 8) | static_cast<unsigned char>(kHexDigits[(high >> (4 * i)) & 0xf]);
  return prefix;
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
