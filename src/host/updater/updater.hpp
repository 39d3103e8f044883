// The self-updater's operations: check the manifest, download and verify the
// bundle it offers, install it over the running program. They block, and are
// run one at a time on the updater's own thread (UpdaterWorker); the found
// offer and the verified bundle stay here between operations.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/updater/manifest.hpp"
#include "host/updater/minisign.hpp"

namespace tavrel::host {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  MinisignPublicKey key;
  std::string current_version;
  std::string platform;
  std::filesystem::path program;  // the file an update replaces
  std::string program_error;      // why there is none, when `program` is empty
  // Certificate authorities to trust instead of the system's; tests only.
  std::string ca_file;
  std::uint64_t max_manifest_bytes = 1 << 20;
  std::uint64_t max_bundle_bytes = std::uint64_t{256} << 20;
  std::chrono::milliseconds check_timeout{10'000};
  std::chrono::milliseconds download_timeout{30 * 60'000};
};

// The release settings: the configured endpoints and key, this build's
// version and platform, the running program's real path.
UpdaterSettings release_updater_settings(std::vector<std::string> endpoints, const MinisignPublicKey& key);

struct AvailableUpdate {
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;  // release notes: untrusted text
  std::string current_version;
};

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  // The update the manifest offers when it is strictly newer than this
  // version, else nothing. Gives up after the check time-out. An update
  // installed before that left the program at this version is refused with a
  // text saying so, not offered again.
  std::expected<std::optional<AvailableUpdate>, std::string> check();

  // Downloads the bundle of the last check's update and verifies it (its
  // signature, and that it is a program of this platform); nothing is
  // written. `version`, when given, must be that update's version.
  std::expected<void, std::string> download(const std::optional<std::string>& version, const DownloadEvents& events);

  // Replaces the program with the verified bundle.
  std::expected<void, std::string> install();

  // From any thread: a running download gives up.
  void cancel() { cancel_ = true; }

  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
  std::optional<UpdateOffer> found_;
  std::optional<std::string> verified_bundle_;
  // This process installed an update: it still runs the old version until
  // it restarts, which says nothing about the bundle.
  bool installed_here_ = false;
  std::atomic<bool> cancel_{false};
};

}  // namespace tavrel::host
