// A keyed identifier of an event in memory. Almost every key is a digest
// written as 64 lower-case hexadecimal digits; such a key is held as its 32
// bytes, with no allocation, and compared as four integers. Any other text
// (the unhashed identity of an event without an identity key, a stored value
// written by something else) is held as it is. Either way a key compares,
// orders and hashes exactly like the text it stands for.
#pragma once

#include <array>
#include <compare>
#include <functional>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>

namespace tavrel {

class JsonWriter;

class EventKey {
 public:
  using Digest = std::array<std::uint8_t, 32>;
  // Room for a digest's text.
  using TextBuffer = std::array<char, 64>;

  EventKey() = default;
  EventKey(std::string_view text);  // NOLINT: a key is its text
  EventKey(const std::string& text) : EventKey(std::string_view(text)) {}
  EventKey(const char* text) : EventKey(std::string_view(text)) {}
  static EventKey from_digest(const Digest& digest);

  bool is_digest() const { return std::holds_alternative<Words>(value_); }
  bool empty() const {
    const auto* text = std::get_if<std::string>(&value_);
    return text && text->empty();
  }
  std::size_t size() const {
    const auto* text = std::get_if<std::string>(&value_);
    return text ? text->size() : 64;
  }
  void clear() { value_ = std::string(); }

  // The text, written into `buffer` for a digest.
  std::string_view text(TextBuffer& buffer) const;
  std::string str() const;

  // The first eight bytes of the text, big-endian and zero-padded (as
  // key_prefix): a smaller prefix means a smaller key.
  std::uint64_t prefix() const;
  std::size_t hash() const {
    // A digest's bits are spread evenly already.
    if (const auto* words = std::get_if<Words>(&value_)) return static_cast<std::size_t>((*words)[0] ^ (*words)[3]);
    return std::hash<std::string_view>{}(std::get<std::string>(value_));
  }

  friend bool operator==(const EventKey& a, const EventKey& b) = default;
  friend std::strong_ordering operator<=>(const EventKey& a, const EventKey& b) {
    const auto* wa = std::get_if<Words>(&a.value_);
    const auto* wb = std::get_if<Words>(&b.value_);
    if (wa && wb) return *wa <=> *wb;
    return compare_texts(a, b);
  }
  friend bool operator==(const EventKey& a, std::string_view b);
  friend bool operator==(const EventKey& a, const std::string& b) { return a == std::string_view(b); }
  friend bool operator==(const EventKey& a, const char* b) { return a == std::string_view(b); }

 private:
  // The digest bytes, eight to a word, the first byte highest: word order is
  // byte order is the order of the hexadecimal texts.
  using Words = std::array<std::uint64_t, 4>;
  explicit EventKey(const Words& words) : value_(words) {}
  static std::strong_ordering compare_texts(const EventKey& a, const EventKey& b);
  std::variant<std::string, Words> value_;
};

std::ostream& operator<<(std::ostream& out, const EventKey& key);

// In JSON a key is its text; any string reads as a key.
void write_json(JsonWriter& w, const EventKey& key);
inline void assign_json_string(EventKey& out, std::string_view text) { out = EventKey(text); }

struct EventKeyHash {
  std::size_t operator()(const EventKey& key) const { return key.hash(); }
};

}  // namespace tavrel
