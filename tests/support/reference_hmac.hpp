// An HMAC-SHA256 built by hand from SHA-256 as RFC 2104 describes it, so that
// keyed identifiers can be checked against something other than the code
// under test.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/crypto.hpp"

namespace tavrel::testing {

inline std::string sha256_raw(std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md.data(), &n, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(md.data()), n);
}

inline std::string reference_hmac_hex(std::span<const std::uint8_t> key_bytes, std::string_view message) {
  std::string key(key_bytes.begin(), key_bytes.end());
  if (key.size() > 64) key = sha256_raw(key);
  key.resize(64, '\0');
  std::string inner(64, '\0'), outer(64, '\0');
  for (int i = 0; i < 64; ++i) {
    inner[i] = static_cast<char>(key[i] ^ 0x36);
    outer[i] = static_cast<char>(key[i] ^ 0x5C);
  }
  const std::string digest = sha256_raw(outer + sha256_raw(inner + std::string(message)));
  return to_hex_lower(std::span(reinterpret_cast<const std::uint8_t*>(digest.data()), digest.size()));
}

}  // namespace tavrel::testing
