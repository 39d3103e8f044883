// The commands of the forecast review and of the learned corrections that
// rest on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include "app/errors.hpp"
#include "inventory_prediction/forecast_corrections.hpp"
#include "inventory_prediction/forecast_review.hpp"

namespace tavrel::forecast_review {

struct ForecastReviewInputs {
  std::vector<InventoryPredictionSnapshot> snapshots;  // the listing's order
  std::vector<StoredInventoryEvent> events;           // every saved dataset's
  std::vector<ForecastCorrection> corrections;
};

// Every stored snapshot, every saved claims dataset's events and the approved
// corrections, each file parsed once; the first failure ends the gathering.
CommandResult<ForecastReviewInputs> load_forecast_review_inputs();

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
  explicit ReviewSnapshotPrefetch(std::filesystem::path folder);
  ~ReviewSnapshotPrefetch();
  ReviewSnapshotPrefetch(const ReviewSnapshotPrefetch&) = delete;
  ReviewSnapshotPrefetch& operator=(const ReviewSnapshotPrefetch&) = delete;

  // What read_snapshots_for_review answers now: the files read ahead that
  // are still there unchanged are taken as read, the others (a snapshot
  // stored meanwhile) are read now. Called once.
  InventoryResult<std::vector<InventoryPredictionSnapshot>> finish();

 private:
  std::filesystem::path folder_;
  std::atomic<bool> stop_{false};
  std::vector<std::filesystem::path> files_;
  std::vector<std::optional<std::pair<std::uintmax_t, std::filesystem::file_time_type>>> stamps_;
  std::vector<std::optional<InventoryResult<InventoryPredictionSnapshot>>> reads_;
  std::jthread worker_;  // last: it starts once the rest is there
};

// The review over the snapshots read ahead and the saved datasets' events
// gathered by the caller (every dataset's, oldest dataset first), for a
// caller that needs those events itself too.
CommandResult<ForecastReviewResponse> get_forecast_review_over(ReviewSnapshotPrefetch& prefetched,
                                                              std::span<const StoredInventoryEvent> events);

struct ApproveForecastCorrectionRequest {
  std::string drug_code;
  double safety_factor_multiplier = 0.0;
  std::uint64_t evidence_period_count = 0;  // required, not used
};

// Commands.
CommandResult<ForecastReviewResponse> get_forecast_review();
// Checks the approval against a freshly rebuilt review and stores the
// proposal's own multiplier; answers every stored correction.
CommandResult<std::vector<ForecastCorrection>> approve_forecast_correction(ApproveForecastCorrectionRequest request);

}  // namespace tavrel::forecast_review

namespace tavrel {
template <>
JsonResult<forecast_review::ApproveForecastCorrectionRequest> read_json<forecast_review::ApproveForecastCorrectionRequest>(
    const Json& j);
}  // namespace tavrel
