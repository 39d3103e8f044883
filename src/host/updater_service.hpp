// The self-updater service as start-up registers it: the update-manifest
// endpoints and the public key that every downloaded bundle must verify
// against, and the worker that runs the service's operations.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/updater/worker.hpp"
#include "platform/json.hpp"

namespace tavrel::host {

struct UpdaterService {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of the two-line minisign public-key text
  // Runs check, download and install on the updater's own thread.
  std::shared_ptr<UpdaterWorker> worker;
};

// Builds the service from the configuration's "updater" entry.
std::expected<UpdaterService, std::string> make_updater_service(const Json& entry);

// The setup hook: registers the updater when the plugin section has an
// "updater" entry that is not null. Nothing when there is none; the host's
// error text ("Failed to setup app: ...") when the entry cannot be used.
std::expected<std::optional<UpdaterService>, std::string> run_setup_hook(const Json& plugins);

}  // namespace tavrel::host
