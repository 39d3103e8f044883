// The national drug master as a ZIP holding its CSV file.
#include "fuzz_input.hpp"
#include "claims/drug_master.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tavrel::load_drug_master(tavrel::fuzz::input_file(data, size, "y_ALL.zip").string());
  return 0;
}
