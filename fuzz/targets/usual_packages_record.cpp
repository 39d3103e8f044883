// order_recommendation/preferred_order_packages.json, the usual packages.
#include "fuzz_input.hpp"
#include "orders/preferred_packages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Rewritten whole when a usual package is saved.
  if (auto list = tavrel::read_preferred_order_packages(tavrel::fuzz::input_file(data, size, "preferred_order_packages.json"))) {
    tavrel::fuzz::same_after_rewrite(*list, tavrel::read_json_text<std::vector<tavrel::PreferredOrderPackage>>);
  }
  return 0;
}
