// The front end's build output, compiled into the executable Brotli-compressed
// and looked up by path. The table itself is generated at build time from
// frontend/dist (tools/embed_assets).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrel::host {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-1a2b3c.js"
  std::string_view mime_type;
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t original_size;
};

// Every embedded file, sorted by path.
std::span<const EmbeddedAsset> embedded_assets();

struct Asset {
  std::string_view mime_type;
  std::string bytes;
};

// The asset served for a request path: the query and fragment are ignored and
// "/" stands for "/index.html". Nothing for a path outside the table, and
// nothing when the stored bytes do not decompress to their recorded size.
std::optional<Asset> find_asset(std::string_view request_path);

// The decompressed content of one entry, or nothing when it is damaged.
std::optional<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace tavrel::host
