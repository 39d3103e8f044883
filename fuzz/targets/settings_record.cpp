// settings.json, read by the settings command.
#include "app/settings.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrel::fuzz::app_data_file(data, size, "settings.json");
  (void)tavrel::get_settings();
  return 0;
}
