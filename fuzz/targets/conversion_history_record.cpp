// history.json, the conversion history, read by its command.
#include "fuzz_input.hpp"
#include "receipt/conversion_history.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrel::fuzz::app_data_file(data, size, "history.json");
  (void)tavrel::get_conversion_history();
  return 0;
}
