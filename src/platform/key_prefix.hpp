// Sorting many long keys (64 hexadecimal digits each) by their bytes: the
// first eight bytes, packed so that integer order is byte order, settle
// almost every comparison without reading the key itself.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrel {

// The first eight bytes big-endian, zero-padded: key_prefix(a) < key_prefix(b)
// implies a < b, and equal prefixes leave the order to the full keys.
inline std::uint64_t key_prefix(std::string_view key) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    prefix <<= 8;
    if (i < key.size()) prefix |= static_cast<unsigned char>(key[i]);
  }
  return prefix;
}

}  // namespace tavrel
