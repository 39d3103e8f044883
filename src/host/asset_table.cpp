/*
 * Finds an embedded front-end file by request path with a binary search over the path-sorted
 * table, then Brotli-decompresses it into a buffer of its recorded size.
 */
#include "host/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace tavrel::host {

std::optional<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.original_size, '\0');
  std::size_t size = out.size();
  auto* buffer = reinterpret_cast<std::uint8_t*>(out.data());
  // Any decoder error, or output that does not fill the buffer exactly, counts as damage, so a
  // truncated or oversized entry is never served.
  if (BrotliDecoderDecompress(asset.compressed_size, asset.compressed, &size, buffer) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset.original_size) {
    return std::nullopt;
  }
  return out;
}

std::optional<Asset> find_asset(std::string_view request_path) {
  auto cut = request_path.find_first_of("?#");
  if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
  if (request_path.empty() || request_path == "/") request_path = "/index.html";
  auto table = embedded_assets();
  auto it = std::ranges::lower_bound(table, request_path, {}, &EmbeddedAsset::path);
  if (it == table.end() || it->path != request_path) return std::nullopt;
  auto bytes = decompress_asset(*it);
  if (!bytes) return std::nullopt;
  return Asset{it->mime_type, std::move(*bytes)};
}

}  // namespace tavrel::host
