// order_recommendation/preferred_order_packages.json, the usual packages.
#include "fuzz_input.hpp"
#include "order_recommendation/preferred_packages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tavrel::read_preferred_order_packages(tavrel::fuzz::input_file(data, size, "preferred_order_packages.json"));
  return 0;
}
