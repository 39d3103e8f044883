// legal_consent.json, read by the consent command.
#include "app/legal_consent.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrel::fuzz::app_data_file(data, size, "legal_consent.json");
  (void)tavrel::get_legal_consent();
  return 0;
}
