// A stored prediction snapshot: read whole and rewritten (as when the names
// of its exported files are recorded), and listed (its events only checked).
#include "fuzz_input.hpp"
#include "platform/json_stream.hpp"
#include "inventory_prediction/snapshot_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path =
      tavrel::fuzz::input_file(data, size, "inventory_predictions/inventory_prediction_20250101000000000.json");
  if (auto snapshot = tavrel::read_snapshot_file(path)) {
    tavrel::fuzz::same_after_rewrite(*snapshot, [](std::string_view text) {
      return tavrel::read_stream_document<tavrel::InventoryPredictionSnapshot>(text);
    });
  }
  (void)tavrel::list_prediction_snapshots(path.parent_path());
  return 0;
}
