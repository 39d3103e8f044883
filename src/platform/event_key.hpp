// A keyed identifier of an event in memory. Almost every key is a digest
// written as 64 lower-case hexadecimal digits; such a key is held as its 32
// bytes, with no allocation, and compared as four integers. Any other text
// (the unhashed identity of an event without an identity key, a stored value
// written by something else) is held as it is, on the heap. Either way a key compares,
// orders and hashes exactly like the text it stands for.
#pragma once

#include <array>
#include <compare>
#include <functional>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <cstring>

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

  EventKey(const EventKey& other) : kind_(other.kind_) {
    if (kind_ == Kind::digest) {
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    } else {
      set_text(other.held_text() ? new std::string(*other.held_text()) : nullptr);
    }
  }
  EventKey(EventKey&& other) noexcept : kind_(other.kind_) {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.kind_ = Kind::text;
    other.set_text(nullptr);
  }
  EventKey& operator=(const EventKey& other) {
    if (this != &other) *this = EventKey(other);
    return *this;
  }
  EventKey& operator=(EventKey&& other) noexcept {
    if (this != &other) {
      release();
      kind_ = other.kind_;
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.kind_ = Kind::text;
      other.set_text(nullptr);
    }
    return *this;
  }
  ~EventKey() { release(); }

  bool is_digest() const { return kind_ == Kind::digest; }
  bool empty() const { return kind_ == Kind::text && (!held_text() || held_text()->empty()); }
  std::size_t size() const {
    if (kind_ == Kind::digest) return 64;
    return held_text() ? held_text()->size() : 0;
  }
  void clear() { *this = EventKey(); }

  // The text, written into `buffer` for a digest.
  std::string_view text(TextBuffer& buffer) const;
  std::string str() const;

  // The first eight bytes of the text, big-endian and zero-padded (as
  // key_prefix): a smaller prefix means a smaller key.
  std::uint64_t prefix() const;
  std::size_t hash() const {
    // A digest's bits are spread evenly already.
    if (kind_ == Kind::digest) return static_cast<std::size_t>(word(0) ^ word(3));
    return std::hash<std::string_view>{}(text_view());
  }

  friend bool operator==(const EventKey& a, const EventKey& b) {
    if (a.kind_ != b.kind_) return false;
    if (a.kind_ == Kind::digest) return std::memcmp(a.bytes_, b.bytes_, sizeof a.bytes_) == 0;
    return a.text_view() == b.text_view();
  }
  friend std::strong_ordering operator<=>(const EventKey& a, const EventKey& b) {
    if (a.kind_ == Kind::digest && b.kind_ == Kind::digest) {
      for (std::size_t w = 0; w < 4; ++w) {
        if (auto c = a.word(w) <=> b.word(w); c != 0) return c;
      }
      return std::strong_ordering::equal;
    }
    return compare_texts(a, b);
  }
  friend bool operator==(const EventKey& a, std::string_view b);
  friend bool operator==(const EventKey& a, const std::string& b) { return a == std::string_view(b); }
  friend bool operator==(const EventKey& a, const char* b) { return a == std::string_view(b); }

 private:
  // A digest is held as its bytes, in four words (the first byte highest:
  // word order is byte order is the order of the hexadecimal texts); any
  // other text in a string of its own, its address in the first bytes (none
  // for the empty text). Byte-aligned, so that a key takes 33 bytes and an
  // optional one 34: an event holds several.
  enum class Kind : std::uint8_t { text, digest };
  using Words = std::array<std::uint64_t, 4>;

  std::uint64_t word(std::size_t w) const {
    std::uint64_t value;
    std::memcpy(&value, bytes_ + w * sizeof value, sizeof value);
    return value;
  }
  void set_words(const Words& words) {
    kind_ = Kind::digest;
    std::memcpy(bytes_, words.data(), sizeof bytes_);
  }
  const std::string* held_text() const {
    const std::string* text;
    std::memcpy(&text, bytes_, sizeof text);
    return text;
  }
  void set_text(const std::string* text) { std::memcpy(bytes_, &text, sizeof text); }
  std::string_view text_view() const {
    const std::string* text = held_text();
    return text ? std::string_view(*text) : std::string_view();
  }
  void release() {
    if (kind_ == Kind::text) delete held_text();
  }
  static std::strong_ordering compare_texts(const EventKey& a, const EventKey& b);

  unsigned char bytes_[32] = {};
  Kind kind_ = Kind::text;
};

std::ostream& operator<<(std::ostream& out, const EventKey& key);

// In JSON a key is its text; any string reads as a key.
void write_json(JsonWriter& w, const EventKey& key);
inline void assign_json_string(EventKey& out, std::string_view text) { out = EventKey(text); }

struct EventKeyHash {
  std::size_t operator()(const EventKey& key) const { return key.hash(); }
};

}  // namespace tavrel
