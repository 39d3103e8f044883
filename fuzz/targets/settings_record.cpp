// settings.json, read by the settings command, and rewritten.
#include "records/settings.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrel::fuzz::app_data_file(data, size, "settings.json");
  if (auto settings = tavrel::get_settings()) {
    tavrel::fuzz::same_after_rewrite(*settings, tavrel::read_json_text<tavrel::AppSettings>);
  }
  return 0;
}
