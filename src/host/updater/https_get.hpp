// One HTTPS download over libcurl, held to what the updater may trust: only
// https addresses, redirects only to https, the server's certificate and host
// name always checked, bounded time-outs and a bounded size (of the bytes
// received), and every answer other than 200 ended at its headers. Error
// texts say "timed out" for a time-out and "network" for a connection failure.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace tavrel::host {

struct HttpsGet {
  std::string url;
  std::chrono::milliseconds total_timeout{10'000};
  std::chrono::milliseconds connect_timeout{10'000};
  // Gives up when less than one byte a second arrives for this long.
  std::chrono::seconds stall_timeout{30};
  // The bytes of a 200 answer's body, announced or received, at most.
  std::uint64_t max_bytes = 1 << 20;
  // Certificate authorities to trust instead of the system's (tests only).
  std::string ca_file;
  // The announced length of the body (nothing when none), before its first byte.
  std::function<void(std::optional<std::uint64_t>)> on_start;
  // Each piece of the body as it arrives.
  std::function<void(std::size_t)> on_chunk;
  // Set from another thread to give up.
  const std::atomic<bool>* cancel = nullptr;
};

// The whole body of a 200 answer.
std::expected<std::string, std::string> https_get(const HttpsGet& request);

// True for an address whose scheme is https.
bool is_https_url(std::string_view url);

}  // namespace tavrel::host
