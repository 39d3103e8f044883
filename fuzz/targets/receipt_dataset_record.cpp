// A saved claims dataset: read whole (and as a copy written from it would
// read), and listed (its lists only checked).
#include "fuzz_input.hpp"
#include "platform/json_stream.hpp"
#include "receipt/dataset_storage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = tavrel::fuzz::input_file(data, size, "receipt_datasets/receipt_dataset_20250101000000000.json");
  if (auto dataset = tavrel::read_dataset_file(path)) {
    tavrel::fuzz::same_after_rewrite(*dataset, [](std::string_view text) {
      return tavrel::read_stream_document<tavrel::ReceiptDataset>(text);
    });
  }
  (void)tavrel::list_receipt_datasets(path.parent_path());
  return 0;
}
