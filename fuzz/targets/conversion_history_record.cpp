// history.json, the conversion history, read by its command.
#include "fuzz_input.hpp"
#include "adopted_drugs/export_history.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrel::fuzz::app_data_file(data, size, "history.json");
  if (auto history = tavrel::get_conversion_history()) {
    // Rewritten whole when an export adds its entry.
    tavrel::fuzz::same_after_rewrite(*history, tavrel::read_json_text<std::vector<tavrel::ConversionHistoryEntry>>);
  }
  return 0;
}
