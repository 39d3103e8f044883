/*
 * Verifies minisign signatures with OpenSSL's Ed25519 and BLAKE2b-512. parse_minisign_public_key
 * reads the two-line key text into a key id and a raw key. verify_minisign reads the four-line
 * signature text and matches its key id. It then checks the signature over the data, or over the
 * data's BLAKE2b-512 digest for the "ED" form. Finally it checks the global signature over the
 * signature bytes followed by the trusted comment, and returns that comment for the caller to
 * test.
 */
#include "host/updater/minisign.hpp"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

namespace tavrel::host {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::string_view kUnreadable = "更新ファイルの署名を読み取れませんでした。";

// The text split at line feeds; a carriage return before one is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // An empty text gives no lines, and a final line feed adds no empty line: "a\nb\n" gives two
  // lines.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool ed25519_verify(const MinisignPublicKey& key, std::string_view signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named because Ed25519 is one-shot: EVP_DigestVerify takes the whole message at
  // once.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::string blake2b512(std::string_view data) {
  // An empty result marks failure, and the caller tests for it.
  std::string digest(64, '\0');
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_blake2b512(),
                 nullptr) != 1 ||
      size != 64) {
    return {};
  }
  return digest;
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  // Only unbroken, padded Base64 is accepted: no line breaks, and a length that is a multiple of
  // 4.
  if (text.empty() || text.size() % 4 != 0) return std::unexpected(std::string("not Base64"));
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::unexpected(std::string("not Base64"));
  // EVP_DecodeBlock counts padding characters as zero bytes in its result, so they are trimmed: a
  // final group ending in "==" yields 3 bytes, of which 1 is kept.
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  if (!text.ends_with('\n')) return std::unexpected(std::string("the key text does not end in a line feed"));
  auto lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
    return std::unexpected(std::string("the key text is not a comment line and a key line"));
  }
  auto raw = decode_base64(lines[1]);
  // 42 bytes: a 2-byte algorithm tag, an 8-byte key id and a 32-byte Ed25519 key, copied out
  // below.
  if (!raw || raw->size() != 42 || !raw->starts_with("Ed")) {
    return std::unexpected(std::string("the key line is not an Ed25519 key"));
  }
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::expected<std::string, std::string> verify_minisign(std::string_view data, std::string_view signature_text,
                                                        const MinisignPublicKey& key) {
  auto lines = lines_of(signature_text);
  // The lines are, in order: untrusted comment, signature, trusted comment, global signature.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(std::string(kUnreadable));
  }
  auto signature = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // 74 bytes = 2-byte algorithm + 8-byte key id + 64-byte signature; the global signature is a
  // bare 64 bytes.
  if (!signature || signature->size() != 74 || !global || global->size() != 64) {
    return std::unexpected(std::string(kUnreadable));
  }
  std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") return std::unexpected(std::string(kUnreadable));
  // A different key id is reported on its own, before any signature check.
  if (std::memcmp(signature->data() + 2, key.key_id.data(), 8) != 0) {
    return std::unexpected(std::string("更新ファイルは組み込みの公開鍵とは別の鍵で署名されています。"));
  }
  std::string_view sig = std::string_view(*signature).substr(10, 64);
  std::string digest;
  std::string_view signed_data = data;
  if (algorithm == "ED") {
    digest = blake2b512(data);
    if (digest.empty()) return std::unexpected(std::string(kUnreadable));
    signed_data = digest;
  }
  if (!ed25519_verify(key, sig, signed_data)) {
    return std::unexpected(
        std::string("更新ファイルの署名が一致しません。ファイルが壊れているか、改ざんされています。"));
  }
  std::string_view comment = lines[2].substr(kTrusted.size());
  // The global signature covers the 64 signature bytes followed by the comment, so neither the
  // comment nor its pairing with this signature can be changed.
  std::string global_message = std::string(sig).append(comment);
  if (!ed25519_verify(key, *global, global_message)) {
    return std::unexpected(std::string("更新ファイルの署名の信頼済みコメントが改ざんされています。"));
  }
  // Returned only after both checks pass; its words are left for the caller to test.
  return std::string(comment);
}

}  // namespace tavrel::host
