// A stored prediction snapshot: read whole and rewritten (as when the names
// of its exported files are recorded), listed (its events only checked), and
// read as the listings read it, from what the store index keeps of it: the
// whole snapshot without its events.
#include "fuzz_input.hpp"
#include "platform/json_stream.hpp"
#include "prediction/snapshot_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path =
      tavrel::fuzz::input_file(data, size, "inventory_predictions/inventory_prediction_20250101000000000.json");
  auto snapshot = tavrel::read_snapshot_file(path);
  if (snapshot) {
    tavrel::fuzz::same_after_rewrite(*snapshot, [](std::string_view text) {
      return tavrel::read_stream_document<tavrel::InventoryPredictionSnapshot>(text);
    });
  }
  const auto folder = path.parent_path();
  const auto listed = tavrel::read_listed_prediction_snapshot(folder, path, false);
  if (snapshot && snapshot->id == path.stem()) {
    snapshot->processed_events.clear();
    tavrel::fuzz::same_from_index(snapshot, listed, "the snapshot without its events");
  }
  tavrel::fuzz::same_from_index(listed, tavrel::read_listed_prediction_snapshot(folder, path, false),
                                "the snapshot listed again");
  (void)tavrel::list_prediction_snapshots(folder);
  return 0;
}
