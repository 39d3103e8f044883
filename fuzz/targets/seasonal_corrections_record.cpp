// seasonal_corrections.json, the approved seasonal corrections.
#include "fuzz_input.hpp"
#include "inventory_prediction/seasonal_corrections.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tavrel::seasonality::read_corrections(tavrel::fuzz::input_file(data, size, "seasonal_corrections.json"));
  return 0;
}
