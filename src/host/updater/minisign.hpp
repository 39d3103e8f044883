// Checking minisign signatures against one public key, over OpenSSL.
// Both signature forms are accepted: the prehashed "ED" form (Ed25519 over the
// BLAKE2b-512 of the file) that minisign writes by default, and the legacy
// "Ed" form (Ed25519 over the file itself). Either way the key id must be the
// key's, and the global signature must cover the signature and the trusted
// comment, so that the comment cannot be altered or moved to another file.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tavrel::host {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The two-line public-key text: "untrusted comment: ..." and the Base64 of
// "Ed", the key id and the key, each line ending in a line feed.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// Standard Base64 with padding; nothing when the text is not that.
std::expected<std::string, std::string> decode_base64(std::string_view text);

// Verifies the signature-file text (four lines) of `data`; answers its
// trusted comment (the text after "trusted comment: ").
std::expected<std::string, std::string> verify_minisign(std::string_view data, std::string_view signature_text,
                                                        const MinisignPublicKey& key);

}  // namespace tavrel::host
