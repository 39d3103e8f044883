#include "inventory_prediction/review_snapshots.hpp"

#include <optional>

#include "inventory_prediction/snapshot_store.hpp"

namespace tavrel::forecast_review {

namespace fs = std::filesystem;

namespace {

// Snapshot files read at once (each is read a piece at a time, its events
// checked and let go of); fewer read ahead, beside other work.
constexpr std::size_t kReviewReaders = 4;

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
  // A year of snapshots is gigabytes of JSON: they are read side by side.
  auto reads = read_files_side_by_side<SnapshotRead>(
      *files, kReviewReaders, [&](const fs::path& file) { return read_snapshot(folder, file); });
  std::vector<SnapshotRead> read;
  read.reserve(reads.size());
  for (auto& one : reads) read.push_back(std::move(*one));
  return listing_of(std::move(read));
}

ReviewSnapshotPrefetch::ReviewSnapshotPrefetch(fs::path folder, std::size_t readers, std::function<void()> done)
    : folder_(std::move(folder)),
      ahead_(
          [folder = folder_]() -> std::optional<std::vector<fs::path>> {
            auto files = prediction_snapshot_files(folder);
            if (!files) return std::nullopt;
            return std::move(*files);
          },
          [folder = folder_](const fs::path& file) { return read_snapshot(folder, file); }, readers,
          std::move(done)) {}

InventoryResult<std::vector<InventoryPredictionSnapshot>> ReviewSnapshotPrefetch::finish() {
  auto files = prediction_snapshot_files(folder_);
  // The reading ahead is waited for whatever comes.
  auto reads = ahead_.finish(files ? *files : std::vector<fs::path>{}, kReviewReaders,
                             [](const SnapshotRead& read, const fs::path& file) {
                               // Read well, under its own id.
                               return read && file.stem() == read->id;
                             });
  if (!files) return std::unexpected(files.error());
  return listing_of(std::move(reads));
}

}  // namespace tavrel::forecast_review
