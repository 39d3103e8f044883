// The JSON writer's ASCII-only form (the dead-stock events' answer): any text
// written so is ASCII and reads back as JSON; a text of valid UTF-8 reads
// back the same, and one that is not reads as the same text with U+FFFD in
// place of each byte that starts no character.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "fuzz_input.hpp"

namespace {

std::string written(std::string_view value, bool ascii_only) {
  tavrel::JsonWriter w;
  w.set_ascii_only(ascii_only);
  w.begin_object();
  w.key(value);
  w.string(value);
  w.end_object();
  return w.take();
}

[[noreturn]] void fault(const char* what, std::string_view value, const std::string& text) {
  std::fprintf(stderr, "%s: %zu bytes in, written as\n%s\n", what, value.size(), text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value = tavrel::fuzz::text_of(data, size);
  const std::string ascii = written(value, true);
  if (std::any_of(ascii.begin(), ascii.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    fault("a byte beyond ASCII", value, ascii);
  }
  auto read = tavrel::parse_json(ascii);
  if (!read || !read->is_object() || read->size() != 1 || !read->begin().value().is_string()) {
    fault("the ASCII text does not read back", value, ascii);
  }
  const std::string& key = read->begin().key();
  const std::string& text = read->begin().value().get_ref<const std::string&>();
  if (key != text) fault("the key and the value read otherwise", value, ascii);
  // The plain writer puts UTF-8 through as it is: it reads back only when
  // the text is valid UTF-8, and then the same as the ASCII form.
  if (auto plain = tavrel::parse_json(written(value, false)); plain && text != value) {
    fault("a valid text reads back otherwise", value, ascii);
  }
  if (text.size() > 3 * value.size()) fault("longer than U+FFFD for each byte", value, ascii);
  return 0;
}
