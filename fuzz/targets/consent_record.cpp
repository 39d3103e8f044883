// legal_consent.json, read by the consent command.
#include "commands/legal_consent.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Points XDG_DATA_HOME at the scratch folder and writes the input there, so get_legal_consent
  // finds it itself.
  tavrel::fuzz::app_data_file(data, size, "legal_consent.json");
  auto status = tavrel::get_legal_consent();
  // The rewrite check runs only when a record was read.
  if (status && status->record) {
    tavrel::fuzz::same_after_rewrite(*status->record, tavrel::read_json_text<tavrel::LegalConsentRecord>);
  }
  return 0;
}
