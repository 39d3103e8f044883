// The HOT code master of drug packages as a CSV file, read and parsed as
// its preview and its import do.
#include "fuzz_input.hpp"
#include "package_master/hot_import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto preview = tavrel::preview_hot_code_master(tavrel::fuzz::input_file(data, size, "MEDIS_h.csv"));
  if (preview) (void)tavrel::to_json_text(*preview);
  return 0;
}
