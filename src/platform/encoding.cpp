#include "platform/encoding.hpp"

#include "platform/text_decoding.hpp"

namespace tavrel {

std::optional<DecodedFile> decode_bytes(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    std::string_view rest = bytes.substr(3);
    if (!is_valid_utf8(rest)) return std::nullopt;
    return DecodedFile{"utf-8-bom", std::string(rest)};
  }
  if (is_valid_utf8(bytes)) return DecodedFile{"utf-8", std::string(bytes)};

  // Candidates in order: "cp932" and "shift_jis" (the same WHATWG decoder,
  // so the first always keeps its place), then lossy UTF-8, which can only
  // tie. Each candidate honours a UTF-16 byte-order mark first, so all three
  // give the same text for such input and "cp932" wins.
  DecodedText decoded;
  if (bytes.starts_with("\xFF\xFE")) {
    decoded = decode_utf16(bytes.substr(2), false);
  } else if (bytes.starts_with("\xFE\xFF")) {
    decoded = decode_utf16(bytes.substr(2), true);
  } else {
    decoded = decode_shift_jis(bytes);
  }
  // A malformed candidate scores at least 1000: every candidate is then
  // malformed too (lossy UTF-8 always is, past the strict check above).
  if (decoded.malformed) return std::nullopt;
  return DecodedFile{"cp932", std::move(decoded.text)};
}

}  // namespace tavrel
