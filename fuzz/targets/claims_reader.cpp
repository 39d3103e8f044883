// The claims reader: one ".cyo" file read, decoded and parsed, and the
// pharmacy identity material of its YK record.
#include "fuzz_input.hpp"
#include "claims/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = tavrel::fuzz::input_file(data, size, "claims.cyo");
  (void)tavrel::parse_receipt_file(path);
  if (auto claims = tavrel::read_claims_file(path)) (void)tavrel::yk_pharmacy_material(*claims);
  return 0;
}
