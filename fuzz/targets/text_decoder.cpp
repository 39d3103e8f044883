// The text decoders: whole-file encoding detection and each decoder alone.
// Whatever the bytes, every decoder answers valid UTF-8, and text that is
// already valid UTF-8 passes through unchanged.
#include <cstdlib>

#include "fuzz_input.hpp"
#include "platform/text_decoding.hpp"
#include "platform/encoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrel;
  const std::string_view bytes = fuzz::text_of(data, size);
  auto must_be_utf8 = [](std::string_view text) {
    if (!is_valid_utf8(text)) std::abort();
  };
  if (auto file = decode_bytes(bytes)) must_be_utf8(file->text);
  must_be_utf8(decode_shift_jis(bytes).text);
  must_be_utf8(decode_utf16(bytes, false).text);
  must_be_utf8(decode_utf16(bytes, true).text);
  const DecodedText lossy = decode_utf8_lossy(bytes);
  must_be_utf8(lossy.text);
  if (is_valid_utf8(bytes) && (lossy.malformed || lossy.text != bytes)) std::abort();
  return 0;
}
