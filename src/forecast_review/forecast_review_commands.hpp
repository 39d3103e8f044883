// The commands of the forecast review and of the learned corrections that
// rest on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "records/errors.hpp"
#include "prediction/forecast_corrections.hpp"
#include "forecast_review/forecast_review.hpp"
#include "forecast_review/review_snapshots.hpp"

namespace tavrel::forecast_review {

struct ForecastReviewInputs {
  std::vector<InventoryPredictionSnapshot> snapshots;  // the listing's order
  std::vector<StoredInventoryEvent> events;           // every saved dataset's
  std::vector<ForecastCorrection> corrections;
};

// Every stored snapshot, every saved claims dataset's events and the approved
// corrections, each file parsed once; the first failure ends the gathering.
Result<ForecastReviewInputs> load_forecast_review_inputs();

// The review over the snapshots as read_snapshots_for_review answered and
// the saved datasets' events gathered by the caller (every dataset's, oldest
// dataset first), for a caller that needs those events itself too.
Result<ForecastReviewResponse> get_forecast_review_over(
    Result<std::vector<InventoryPredictionSnapshot>> snapshots, const StoredEventLists& events);
// The same over the events merged and indexed before (which cannot fail).
Result<ForecastReviewResponse> get_forecast_review_over(
    Result<std::vector<InventoryPredictionSnapshot>> snapshots, const ReviewEvents& events);

// The review as a weekly run keeps it (build_newest_evaluated_review) over
// the snapshots of `snapshot_dir`; fails as the whole review fails.
Result<ForecastReviewResponse> get_newest_evaluated_review(const std::filesystem::path& snapshot_dir,
                                                                  const ReviewEvents& events);

struct ApproveForecastCorrectionRequest {
  std::string drug_code;
  double safety_factor_multiplier = 0.0;
  std::uint64_t evidence_period_count = 0;  // required, not used
};

// Commands.
Result<ForecastReviewResponse> get_forecast_review();
// Checks the approval against a freshly rebuilt review and stores the
// proposal's own multiplier; answers every stored correction.
Result<std::vector<ForecastCorrection>> approve_forecast_correction(ApproveForecastCorrectionRequest request);

}  // namespace tavrel::forecast_review

namespace tavrel {
template <>
Result<forecast_review::ApproveForecastCorrectionRequest> read_json<forecast_review::ApproveForecastCorrectionRequest>(
    const Json& j);
}  // namespace tavrel
