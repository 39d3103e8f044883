// A stored prediction snapshot: read whole, and listed (its events only
// checked).
#include "fuzz_input.hpp"
#include "inventory_prediction/snapshot_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path =
      tavrel::fuzz::input_file(data, size, "inventory_predictions/inventory_prediction_20250101000000000.json");
  (void)tavrel::read_snapshot_file(path);
  (void)tavrel::list_prediction_snapshots(path.parent_path());
  return 0;
}
