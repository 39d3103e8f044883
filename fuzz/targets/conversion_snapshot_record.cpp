// A stored conversion snapshot of an older conversion: read by id and listed.
#include "fuzz_input.hpp"
#include "adopted_drugs/export_snapshots.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = tavrel::fuzz::input_file(data, size, "conversion_snapshots/conversion_20250101000000000.json");
  (void)tavrel::read_conversion_snapshot_file(path);  // only listed, read and deleted: never rewritten
  (void)tavrel::list_conversion_snapshots(path.parent_path());
  return 0;
}
