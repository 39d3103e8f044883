// The stored prediction snapshots as the forecast review reads them: checked
// whole, so that a damaged file fails the review as the store's own reading
// would, but without their processed events, which the review never looks
// at. The store index keeps each snapshot so, and a file is read again only
// when it is new or changed.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "records/inventory_errors.hpp"
#include "prediction/snapshot_records.hpp"

namespace tavrel::forecast_review {

// The stored snapshots as read_all_prediction_snapshots lists them, each
// read whole (so a damaged file still fails the review) but kept without its
// processed events, which the review never looks at: a year of snapshots
// would not fit in memory with them.
Result<std::vector<InventoryPredictionSnapshot>> read_snapshots_for_review(
    const std::filesystem::path& folder);

// The stored snapshots as the review reads them when it may not need every
// row: each snapshot's own values first (what tells its period's state),
// its rows only when asked for. Both come from the store index, which keeps
// of each snapshot file only what the review takes of it: the id, the times,
// the safety factors and of each row the values a review row copies.
class ReviewSnapshots {
 public:
  // Fails as read_snapshots_for_review fails.
  static Result<ReviewSnapshots> read(const std::filesystem::path& folder);

  // As read_snapshots_for_review lists them, without their rows.
  const std::vector<InventoryPredictionSnapshot>& heads() const { return heads_; }
  // The rows of heads()[i], as far as the review reads them.
  Result<std::vector<InventoryPredictionRow>> rows_of(std::size_t i) const;
  // Every snapshot with its rows.
  Result<std::vector<InventoryPredictionSnapshot>> whole() const;

 private:
  std::filesystem::path folder_;
  std::vector<InventoryPredictionSnapshot> heads_;
  std::vector<std::filesystem::path> files_;  // of each head
  // The rows of the heads read from their files just now.
  std::vector<std::optional<std::vector<InventoryPredictionRow>>> rows_;
};

}  // namespace tavrel::forecast_review
