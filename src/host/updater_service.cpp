/*
 * Builds the updater service from the configuration's entry: it reads the endpoints and the key,
 * requires at least one endpoint and HTTPS for all of them, parses the key, and starts a worker
 * with the release settings.
 */
#include "host/updater_service.hpp"

#include "host/updater/minisign.hpp"

namespace tavrel::host {

std::expected<UpdaterService, std::string> make_updater_service(const Json& entry) {
  UpdaterService service;
  ObjectReader r(entry, "updater");
  r.required("endpoints", service.endpoints);
  r.required("pubkey", service.pubkey);
  if (auto read = r.finish(true); !read) return std::unexpected("updater: " + read.error().message);
  if (service.endpoints.empty()) return std::unexpected(std::string("updater: no update endpoint is configured"));
  for (const auto& url : service.endpoints) {
    if (!url.starts_with("https://")) {
      return std::unexpected("updater: the endpoint " + url + " is not an HTTPS address");
    }
  }
  auto key_text = decode_base64(service.pubkey);
  // The key is decoded from Base64 first, then parsed; the error of either step ends up in the
  // parentheses.
  auto key = key_text ? parse_minisign_public_key(*key_text) : std::unexpected(key_text.error());
  if (!key) return std::unexpected("updater: the public key is not a minisign public key (" + key.error() + ")");
  service.worker = std::make_shared<UpdaterWorker>(release_updater_settings(service.endpoints, *key));
  return service;
}

std::expected<std::optional<UpdaterService>, std::string> run_setup_hook(const Json& plugins) {
  auto entry = plugins.is_object() ? plugins.find("updater") : plugins.end();
  // No plugins object, no entry, or a null entry means no updater, which is not an error.
  if (!plugins.is_object() || entry == plugins.end() || entry->is_null()) return std::nullopt;
  auto service = make_updater_service(*entry);
  if (!service) return std::unexpected("Failed to setup app: " + service.error());
  return std::optional<UpdaterService>(std::move(*service));
}

}  // namespace tavrel::host
