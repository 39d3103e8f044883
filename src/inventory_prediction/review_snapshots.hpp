// The stored prediction snapshots as the forecast review reads them: whole,
// so that a damaged file fails the review as the store's own reading would,
// but without their processed events, which the review never looks at and
// which would not fit in memory after a year of weekly snapshots.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "inventory_prediction/inventory_errors.hpp"
#include "inventory_prediction/snapshot_records.hpp"
#include "platform/files_read_ahead.hpp"

namespace tavrel::forecast_review {

// The stored snapshots as read_all_prediction_snapshots lists them, each
// read whole (so a damaged file still fails the review) but kept without its
// processed events, which the review never looks at: a year of snapshots
// would not fit in memory with them.
InventoryResult<std::vector<InventoryPredictionSnapshot>> read_snapshots_for_review(
    const std::filesystem::path& folder);

// Reads the snapshots for the review in the background from its making, so
// that a caller can do other work meanwhile; the reading stops early when it
// is dropped unfinished.
class ReviewSnapshotPrefetch {
 public:
  // `readers` files are read at once; `done` (if any) is called on the
  // reading thread when the reading ahead ends.
  explicit ReviewSnapshotPrefetch(std::filesystem::path folder, std::size_t readers = 2,
                                  std::function<void()> done = {});
  ReviewSnapshotPrefetch(const ReviewSnapshotPrefetch&) = delete;
  ReviewSnapshotPrefetch& operator=(const ReviewSnapshotPrefetch&) = delete;

  // What read_snapshots_for_review answers now: the files read ahead that
  // are still there unchanged are taken as read, the others (a snapshot
  // stored meanwhile) are read now. Called once.
  InventoryResult<std::vector<InventoryPredictionSnapshot>> finish();

 private:
  std::filesystem::path folder_;
  FilesReadAhead<InventoryResult<InventoryPredictionSnapshot>> ahead_;
};

}  // namespace tavrel::forecast_review
