#include "inventory_prediction/review_snapshots.hpp"

#include <optional>

#include "inventory_prediction/snapshot_store.hpp"

namespace tavrel::forecast_review {

namespace fs = std::filesystem;

namespace {

using SnapshotRead = InventoryResult<InventoryPredictionSnapshot>;

SnapshotRead read_snapshot(const fs::path& folder, const fs::path& file) {
  return read_listed_prediction_snapshot(folder, file, false);
}

// The listing of the reads: the first failure in folder order, as in a
// reading one after another, else every snapshot newest generatedAt first.
InventoryResult<std::vector<InventoryPredictionSnapshot>> listing_of(std::vector<SnapshotRead> reads) {
  std::vector<InventoryPredictionSnapshot> snapshots;
  snapshots.reserve(reads.size());
  for (auto& snapshot : reads) {
    if (!snapshot) return std::unexpected(snapshot.error());
    snapshots.push_back(std::move(*snapshot));
  }
  sort_newest_first(snapshots);
  return snapshots;
}

}  // namespace

InventoryResult<std::vector<InventoryPredictionSnapshot>> read_snapshots_for_review(const fs::path& folder) {
  auto files = prediction_snapshot_files(folder);
  if (!files) return std::unexpected(files.error());
  std::vector<SnapshotRead> read;
  read.reserve(files->size());
  for (const auto& file : *files) {
    read.push_back(read_snapshot(folder, file));
    // The first failure in folder order is the answer.
    if (!read.back()) break;
  }
  prune_snapshot_index(folder);
  return listing_of(std::move(read));
}

}  // namespace tavrel::forecast_review
