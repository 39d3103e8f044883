// A saved claims dataset: read whole, and listed (its lists only checked).
#include "fuzz_input.hpp"
#include "receipt/dataset_storage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = tavrel::fuzz::input_file(data, size, "receipt_datasets/receipt_dataset_20250101000000000.json");
  (void)tavrel::read_dataset_file(path);
  (void)tavrel::list_receipt_datasets(path.parent_path());
  return 0;
}
