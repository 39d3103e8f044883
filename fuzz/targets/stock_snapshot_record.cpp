// A stored stock snapshot: read whole, and listed.
#include "fuzz_input.hpp"
#include "stock_import/snapshot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = tavrel::fuzz::input_file(data, size, "stock_snapshots/stock_snapshot_20250101000000000.json");
  // Only a snapshot that reads goes to same_after_rewrite, with read_json_text of StockSnapshot as
  // its reader; the listing runs either way and its result is dropped.
  if (auto snapshot = tavrel::stock_import::read_snapshot_file(path)) {
    tavrel::fuzz::same_after_rewrite(*snapshot, tavrel::read_json_text<tavrel::stock_import::StockSnapshot>);
  }
  (void)tavrel::stock_import::list_stock_snapshots(path.parent_path());
  return 0;
}
