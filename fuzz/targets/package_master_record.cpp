// hot_code_master/master.json, the imported package master: read whole, and
// its summary.
#include "fuzz_input.hpp"
#include "package_master/hot_code_master.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = tavrel::fuzz::input_file(data, size, "master.json");
  // Replaced whole by the next import, never rewritten: read and summed up.
  (void)tavrel::read_hot_code_master(path);
  (void)tavrel::get_hot_code_master_summary(path);
  return 0;
}
