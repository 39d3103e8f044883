// forecast_corrections.json, the approved forecast corrections.
#include "fuzz_input.hpp"
#include "inventory_prediction/forecast_corrections.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tavrel::forecast_review::read_corrections(tavrel::fuzz::input_file(data, size, "forecast_corrections.json"));
  return 0;
}
