// The dispatcher's reading of a call: the payload text as the command-line
// driver and the command server parse it, then the arguments of every
// command of the table read from it (no command runs).
#include "app/command_binding.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = tavrel::parse_json(tavrel::fuzz::text_of(data, size));
  if (!doc) return 0;
  const auto payload = tavrel::CommandPayload::of(std::move(*doc));
  for (const tavrel::CommandRow& row : tavrel::command_table()) {
    (void)tavrel::command_argument_failure(row.name, payload);
  }
  return 0;
}
