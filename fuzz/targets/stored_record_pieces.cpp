// The strict reader of large stored records, fed a few bytes at a time as a
// large file feeds it, must read exactly as it reads the same text whole:
// the same record, or the same failure at the same line and column. A saved
// claims dataset is the largest record there is. The first byte of the input
// sets the piece length (1 to 16 bytes), the rest is the file's text.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.hpp"
#include "platform/json_stream.hpp"
#include "claims/claims_dataset.hpp"

namespace {

class PieceSource : public tavrel::JsonTextSource {
 public:
  PieceSource(std::string_view text, std::size_t piece) : text_(text), piece_(piece) {}
  std::size_t read_some(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, piece_, text_.size()});
    if (n > 0) std::memcpy(buffer, text_.data(), n);
    text_.remove_prefix(n);
    return n;
  }
  bool failed() const override { return false; }

 private:
  std::string_view text_;
  std::size_t piece_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrel;
  if (size == 0) return 0;
  const std::string_view text = fuzz::text_of(data + 1, size - 1);
  if (text.starts_with("\xEF\xBB\xBF")) return 0;  // refused before any reading
  const auto whole = read_stream_document<ReceiptDataset>(text);

  PieceSource source(text, 1 + data[0] % 16);
  JsonCursor cursor(source);
  ReceiptDataset record{};
  const bool read = read_stream_value(cursor, record) && (cursor.at_end() || cursor.fail("trailing characters"));
  if (read != whole.has_value() || (!read && cursor.error() != whole.error().message)) {
    std::fprintf(stderr, "read whole: %s\nread in pieces: %s\n", whole ? "ok" : whole.error().message.c_str(),
                 read ? "ok" : cursor.error().c_str());
    std::abort();
  }
  if (read) {
    const auto in_pieces = to_json_text(record), at_once = to_json_text(*whole);
    if (in_pieces.has_value() != at_once.has_value() || (in_pieces && *in_pieces != *at_once)) std::abort();
  }
  return 0;
}
