#include "host/updater_service.hpp"

#include <openssl/evp.h>

namespace tavrel::host {

namespace {

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t padding = (text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0);
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// A minisign public key: a comment line, then "Ed", an 8-byte key id and a
// 32-byte Ed25519 key in Base64, each line ending in a line feed.
bool is_minisign_public_key(std::string_view text) {
  auto first = text.find('\n');
  if (first == std::string_view::npos || !text.starts_with("untrusted comment:")) return false;
  auto key_line = text.substr(first + 1);
  if (!key_line.ends_with('\n') || key_line.find('\n') != key_line.size() - 1) return false;
  auto key = decode_base64(key_line.substr(0, key_line.size() - 1));
  return key && key->size() == 42 && key->starts_with("Ed");
}

}  // namespace

std::expected<UpdaterService, std::string> make_updater_service(const Json& entry) {
  UpdaterService service;
  ObjectReader r(entry, "updater");
  r.required("endpoints", service.endpoints);
  r.required("pubkey", service.pubkey);
  if (auto read = r.finish(true); !read) return std::unexpected("updater: " + read.error());
  if (service.endpoints.empty()) return std::unexpected(std::string("updater: no update endpoint is configured"));
  for (const auto& url : service.endpoints) {
    if (!url.starts_with("https://")) {
      return std::unexpected("updater: the endpoint " + url + " is not an HTTPS address");
    }
  }
  auto key_text = decode_base64(service.pubkey);
  if (!key_text || !is_minisign_public_key(*key_text)) {
    return std::unexpected(std::string("updater: the public key is not a minisign public key"));
  }
  return service;
}

std::expected<std::optional<UpdaterService>, std::string> run_setup_hook(const Json& plugins) {
  auto entry = plugins.is_object() ? plugins.find("updater") : plugins.end();
  if (!plugins.is_object() || entry == plugins.end() || entry->is_null()) return std::nullopt;
  auto service = make_updater_service(*entry);
  if (!service) return std::unexpected("Failed to setup app: " + service.error());
  return std::optional<UpdaterService>(std::move(*service));
}

}  // namespace tavrel::host
