/*
 * Writes an EventKey as a tag byte followed by either its text (tag 0) or its 32 digest bytes (tag
 * 1), and reads that form back. Reading any other tag fails the whole reader.
 */
#include "platform/binary_forms.hpp"

#include <array>

namespace tavrel {

namespace {

// Maps only '0' to '9' and 'a' to 'f'; every other character gives -1.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void binary_value_write(BinaryWriter& w, const EventKey& key) {
  if (!key.is_digest()) {
    w.raw(std::uint8_t{0});
    EventKey::TextBuffer buffer;
    w.text(key.text(buffer));
    return;
  }
  // A digest key is 64 lower-case hexadecimal digits: its 32 bytes.
  EventKey::TextBuffer buffer;
  const std::string_view text = key.text(buffer);
  EventKey::Digest digest{};
  // Two digits make one byte, high nibble first: "a3" becomes 0xa3.
  for (std::size_t i = 0; i < digest.size(); ++i) {
    digest[i] = static_cast<std::uint8_t>(hex_value(text[2 * i]) << 4 | hex_value(text[2 * i + 1]));
  }
  w.raw(std::uint8_t{1});
  w.raw(digest);
}

bool binary_value_read(BinaryReader& r, EventKey& key) {
  std::uint8_t kind = 0;
  if (!r.raw(kind)) return false;
  if (kind == 1) {
    EventKey::Digest digest{};
    if (!r.raw(digest)) return false;
    key = EventKey::from_digest(digest);
    return true;
  }
  // The reader's fail() is returned so the reading as a whole stops.
  if (kind != 0) return r.fail();
  std::string text;
  if (!r.text(text)) return false;
  key = EventKey(text);
  return true;
}

}  // namespace tavrel
