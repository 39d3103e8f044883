/*
 * Wraps libcrypto for SHA-256, HMAC-SHA256, hex output and random bytes. HmacSha256 hashes the
 * padded key into an inner and an outer SHA256_CTX once, at construction. Each digest copies the
 * inner state, feeds the pieces in order, and then finish_hmac hashes the inner result from a copy
 * of the outer state. A Prefix holds an inner state already advanced by begin, so digest(prefix,
 * ...) continues from it. A Prefix must go through begin before digest reads it. The stored key
 * states never change after construction, which is what lets every digest call be const and
 * repeatable.
 */
#include "platform/crypto.hpp"

// The low-level SHA-256 calls keep the hash state in a plain structure that
// can be copied: the one way to reuse a keyed midstate without allocating.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <limits>

namespace tavrel {

std::string to_hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High nibble first: the byte 0xA7 becomes "a7".
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // EVP_Digest only fails on allocation failure; an empty result then shows it.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) return {};
  return to_hex_lower(std::span(digest.data(), length));
}

std::string hmac_sha256_hex(std::span<const std::uint8_t> key, std::string_view message) {
  // OpenSSL refuses a null key pointer even with length 0.
  static constexpr std::uint8_t empty_key = 0;
  const std::uint8_t* key_data = key.empty() ? &empty_key : key.data();
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // HMAC takes the key length as an int, so a longer key yields an empty string instead of a
  // truncated length.
  if (key.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
  if (HMAC(EVP_sha256(), key_data, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
           message.size(), digest.data(), &length) == nullptr) {
    return {};
  }
  return to_hex_lower(std::span(digest.data(), length));
}

struct HmacSha256::States {
  SHA256_CTX inner;  // after the key block XOR 0x36
  SHA256_CTX outer;  // after the key block XOR 0x5c
};

HmacSha256::HmacSha256(std::span<const std::uint8_t> key) : states_(std::make_unique<States>()) {
  std::array<std::uint8_t, SHA256_CBLOCK> block{};
  // A key longer than the 64-byte block is replaced by its 32-byte SHA-256, with the rest of the
  // block zero. A shorter key is copied in and padded with zeros.
  if (key.size() > block.size()) {
    SHA256(key.data(), key.size(), block.data());
  } else if (!key.empty()) {
    std::copy(key.begin(), key.end(), block.begin());
  }
  std::array<std::uint8_t, SHA256_CBLOCK> pad{};
  for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = block[i] ^ 0x36;
  SHA256_Init(&states_->inner);
  SHA256_Update(&states_->inner, pad.data(), pad.size());
  for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = block[i] ^ 0x5c;
  SHA256_Init(&states_->outer);
  SHA256_Update(&states_->outer, pad.data(), pad.size());
  // The block and pad are derived from the key, so they are wiped before the stack frame is
  // released.
  OPENSSL_cleanse(block.data(), block.size());
  OPENSSL_cleanse(pad.data(), pad.size());
}

HmacSha256::~HmacSha256() {
  // A moved-from object has a null states_, hence the check before wiping.
  if (states_) OPENSSL_cleanse(states_.get(), sizeof(States));
}
HmacSha256::HmacSha256(HmacSha256&&) noexcept = default;
HmacSha256& HmacSha256::operator=(HmacSha256&&) noexcept = default;

namespace {

// Ends an inner hash that has taken the whole message, and hashes its digest
// from the outer state.
HmacSha256::Digest finish_hmac(SHA256_CTX& inner, const SHA256_CTX& outer) {
  HmacSha256::Digest inner_digest{};
  SHA256_Final(inner_digest.data(), &inner);
  // Working on a copy leaves the shared outer state untouched for later calls.
  SHA256_CTX ctx = outer;
  SHA256_Update(&ctx, inner_digest.data(), inner_digest.size());
  HmacSha256::Digest out{};
  SHA256_Final(out.data(), &ctx);
  OPENSSL_cleanse(inner_digest.data(), inner_digest.size());
  return out;
}

}  // namespace

HmacSha256::Digest HmacSha256::digest(std::initializer_list<std::string_view> pieces) const {
  // Copying the inner state keeps the key's state reusable for the next message.
  SHA256_CTX ctx = states_->inner;
  for (std::string_view piece : pieces) SHA256_Update(&ctx, piece.data(), piece.size());
  return finish_hmac(ctx, states_->outer);
}

struct HmacSha256::Prefix::State {
  SHA256_CTX inner;  // the key's inner state after the prefix's pieces
};

HmacSha256::Prefix::Prefix() : state_(std::make_unique<State>()) {}
HmacSha256::Prefix::~Prefix() {
  if (state_) OPENSSL_cleanse(state_.get(), sizeof(State));
}
HmacSha256::Prefix::Prefix(Prefix&&) noexcept = default;
HmacSha256::Prefix& HmacSha256::Prefix::operator=(Prefix&&) noexcept = default;

void HmacSha256::begin(Prefix& prefix, std::initializer_list<std::string_view> pieces) const {
  // Replaces the state if the prefix was moved from and so lost its own.
  if (!prefix.state_) prefix.state_ = std::make_unique<Prefix::State>();
  prefix.state_->inner = states_->inner;
  for (std::string_view piece : pieces) SHA256_Update(&prefix.state_->inner, piece.data(), piece.size());
}

HmacSha256::Digest HmacSha256::digest(const Prefix& prefix, std::initializer_list<std::string_view> pieces) const {
  SHA256_CTX ctx = prefix.state_->inner;
  for (std::string_view piece : pieces) SHA256_Update(&ctx, piece.data(), piece.size());
  return finish_hmac(ctx, states_->outer);
}

std::string HmacSha256::hex(std::initializer_list<std::string_view> pieces) const {
  static constexpr char digits[] = "0123456789abcdef";
  const Digest d = digest(pieces);
  std::string out(d.size() * 2, '\0');
  for (std::size_t i = 0; i < d.size(); ++i) {
    out[2 * i] = digits[d[i] >> 4];
    out[2 * i + 1] = digits[d[i] & 0x0F];
  }
  return out;
}

bool fill_random_bytes(std::span<std::uint8_t> out) {
  // RAND_bytes takes an int length, so a larger buffer reports false without being filled.
  if (out.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

}  // namespace tavrel
