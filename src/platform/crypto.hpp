// Hashing, keyed hashing and the operating system's random source, over
// OpenSSL's libcrypto.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavrel {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// HMAC-SHA256 of the message under the key (any length, empty included) as
// 64 lower-case hexadecimal digits, digest bytes in order, high nibble first.
std::string hmac_sha256_hex(std::span<const std::uint8_t> key, std::string_view message);

// Fills the buffer from the operating system's cryptographic random source.
// False when the source cannot deliver.
bool fill_random_bytes(std::span<std::uint8_t> out);

// Lower-case hexadecimal rendering of raw bytes.
std::string to_hex_lower(std::span<const std::uint8_t> bytes);

}  // namespace tavrel
