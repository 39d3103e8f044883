// Hashing, keyed hashing and the operating system's random source, over
// OpenSSL's libcrypto.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tavrel {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// HMAC-SHA256 of the message under the key (any length, empty included) as
// 64 lower-case hexadecimal digits, digest bytes in order, high nibble first.
std::string hmac_sha256_hex(std::span<const std::uint8_t> key, std::string_view message);

// HMAC-SHA256 under one key for many messages: the key's inner and outer
// hash states are computed once, so that each message costs only its own
// hashing, without allocation. The message may come in pieces, hashed as if
// joined.
class HmacSha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  explicit HmacSha256(std::span<const std::uint8_t> key);
  ~HmacSha256();
  HmacSha256(HmacSha256&&) noexcept;
  HmacSha256& operator=(HmacSha256&&) noexcept;

  Digest digest(std::initializer_list<std::string_view> pieces) const;

  // The hashing of a message's first pieces, kept for many messages that
  // begin with them: each then costs only the hashing of its own rest.
  class Prefix {
   public:
    Prefix();
    ~Prefix();
    Prefix(Prefix&&) noexcept;
    Prefix& operator=(Prefix&&) noexcept;

   private:
    friend class HmacSha256;
    struct State;
    std::unique_ptr<State> state_;
  };
  // Makes `prefix` the beginning `pieces` (any earlier one is replaced).
  void begin(Prefix& prefix, std::initializer_list<std::string_view> pieces) const;
  // The digest of the prefix's pieces followed by `pieces`.
  Digest digest(const Prefix& prefix, std::initializer_list<std::string_view> pieces) const;
  // The digest as 64 lower-case hexadecimal digits, as hmac_sha256_hex.
  std::string hex(std::initializer_list<std::string_view> pieces) const;
  std::string hex(std::string_view message) const { return hex({message}); }

 private:
  struct States;
  std::unique_ptr<States> states_;
};

// Fills the buffer from the operating system's cryptographic random source.
// False when the source cannot deliver.
bool fill_random_bytes(std::span<std::uint8_t> out);

// Lower-case hexadecimal rendering of raw bytes.
std::string to_hex_lower(std::span<const std::uint8_t> bytes);

}  // namespace tavrel
