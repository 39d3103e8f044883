/*
 * Gathers the review's inputs from app storage and answers the review commands: the whole review,
 * the review over events a caller already holds, the newest evaluated review a weekly run keeps,
 * and the approval of a learned correction. An approval first rebuilds the whole review from the
 * stored files, checks the request against the proposal found there, and only then rewrites the
 * corrections file under its lock. Every read goes through TRY, so the first failing read ends the
 * command with that error.
 */
#include "forecast_review/forecast_review_commands.hpp"

#include <algorithm>
#include <iterator>
#include <cmath>

#include "records/app_data.hpp"
#include "records/error_conversion.hpp"
#include "prediction/snapshot_store.hpp"
#include "platform/clock.hpp"
#include "platform/text.hpp"
#include "claims/dataset_storage.hpp"

namespace tavrel::forecast_review {

namespace fs = std::filesystem;

namespace {

constexpr double kLowestMultiplier = 0.8;
constexpr double kHighestMultiplier = 1.5;
// A value shown to the user as the proposal's passes despite float rounding.
constexpr double kApprovalTolerance = 0.001 + 1e-9;

// Heads come from the index where it can; whole() then reads every snapshot's rows, and the first
// rows read that fails fails the review.
Result<std::vector<InventoryPredictionSnapshot>> review_snapshots() {
  auto snapshot_dir = TRY(inventory_prediction_snapshot_dir());
  const auto read = TRY(ReviewSnapshots::read(snapshot_dir));
  return read.whole();
}

Result<std::vector<ForecastCorrection>> approved_corrections() {
  auto path = TRY(forecast_corrections_path());
  return read_corrections(path);
}

}  // namespace

Result<ForecastReviewInputs> load_forecast_review_inputs() {
  ForecastReviewInputs inputs;
  auto snapshots = TRY(review_snapshots());
  inputs.snapshots = std::move(snapshots);

  auto data_dir = TRY(app_data_dir());
  auto datasets = TRY(load_all_receipt_datasets(data_dir / kReceiptDatasetFolder));
  for (auto& d : datasets) {
    // Events are moved, not copied, and appended dataset by dataset in the order the loader
    // returned the datasets.
    std::move(d.inventory_events.begin(), d.inventory_events.end(), std::back_inserter(inputs.events));
  }

  auto corrections = TRY(approved_corrections());
  inputs.corrections = std::move(corrections);
  return inputs;
}

Result<ForecastReviewResponse> get_forecast_review() {
  auto inputs = TRY(load_forecast_review_inputs());
  return build_forecast_review(std::move(inputs.snapshots), inputs.events, std::move(inputs.corrections));
}

Result<ForecastReviewResponse> get_forecast_review_over(
    Result<std::vector<InventoryPredictionSnapshot>> snapshots, const StoredEventLists& events) {
  // The events are merged and indexed once here, then the overload below does the rest.
  return get_forecast_review_over(std::move(snapshots), ReviewEvents(events));
}

Result<ForecastReviewResponse> get_forecast_review_over(
    Result<std::vector<InventoryPredictionSnapshot>> snapshots, const ReviewEvents& events) {
  // A failed snapshot read is answered before the corrections file is read at all.
  auto read = TRY(std::move(snapshots));
  auto corrections = TRY(approved_corrections());
  return build_forecast_review_over(std::move(read), events, std::move(corrections));
}

Result<ForecastReviewResponse> get_newest_evaluated_review(const fs::path& snapshot_dir,
                                                                  const ReviewEvents& events) {
  const auto snapshots = TRY(ReviewSnapshots::read(snapshot_dir));
  auto corrections = TRY(approved_corrections());
  std::optional<Error> failed;
  auto review = build_newest_evaluated_review(
      snapshots.heads(), events, std::move(corrections),
      [&](std::size_t i) -> std::optional<std::vector<InventoryPredictionRow>> {
        auto rows = snapshots.rows_of(i);
        if (!rows) {
          failed = rows.error();
          return std::nullopt;
        }
        return std::move(*rows);
      });
  // By the builder's contract an absent review follows only a failed rows read, and the callback
  // stored that read's error in `failed` first.
  if (!review) return std::unexpected(*failed);
  return std::move(*review);
}

Result<std::vector<ForecastCorrection>> approve_forecast_correction(ApproveForecastCorrectionRequest request) {
  // Written as negated comparisons so that a NaN multiplier, for which both comparisons are false,
  // is rejected along with anything outside 0.8 to 1.5.
  if (is_blank(request.drug_code) || !(request.safety_factor_multiplier >= kLowestMultiplier) ||
      !(request.safety_factor_multiplier <= kHighestMultiplier)) {
    return fail(ErrorCode::parse_failed, "学習補正の内容が不正です。");
  }
  auto review = TRY(get_forecast_review());

  const ForecastCorrectionProposal* proposal = nullptr;
  // Periods come newest first, so the proposal taken is the one from the newest period whose rows
  // carry one for this drug.
  for (const auto& period : review.periods) {
    for (const auto& row : period.rows) {
      if (row.drug_code == request.drug_code && row.correction_proposal) {
        proposal = &*row.correction_proposal;
        break;
      }
    }
    if (proposal) break;
  }
  if (!proposal) {
    return fail(ErrorCode::parse_failed,
                         "現在の答え合わせ結果では、この学習補正を承認できません。再読み込みして確認してください。");
  }
  // With proposal 1.2, a request of 1.2005 passes and one of 1.202 fails; the proposal's own
  // value, not the request's, is what gets stored.
  if (std::abs(proposal->suggested_multiplier - request.safety_factor_multiplier) > kApprovalTolerance) {
    return fail(ErrorCode::parse_failed,
                         "学習補正の値が最新の答え合わせ結果と一致しません。再読み込みして確認してください。");
  }

  auto path = TRY(forecast_corrections_path());
  // The lock is held across the read, the replacement and the write, so two approvals cannot each
  // read the old list and one overwrite the other.
  auto lock = TRY(lock_corrections(path));
  auto corrections = TRY(read_corrections(path));
  // Any earlier correction of this drug is dropped, leaving at most one correction per drug code.
  std::erase_if(corrections, [&](const auto& c) { return c.drug_code == request.drug_code; });
  // The evidence count stored is the proposal's; the request's evidencePeriodCount is read but
  // never used.
  corrections.push_back(ForecastCorrection{request.drug_code, proposal->suggested_multiplier, now_rfc3339(),
                                           proposal->evidence_period_count});
  std::stable_sort(corrections.begin(), corrections.end(),
                   [](const auto& a, const auto& b) { return a.drug_code < b.drug_code; });
  TRY(write_corrections(path, corrections));
  return corrections;
}

}  // namespace tavrel::forecast_review

namespace tavrel {

template <>
Result<forecast_review::ApproveForecastCorrectionRequest> read_json<forecast_review::ApproveForecastCorrectionRequest>(
    const Json& j) {
  ObjectReader r(j, "ApproveForecastCorrectionRequest");
  forecast_review::ApproveForecastCorrectionRequest q;
  r.required("drugCode", q.drug_code);
  // The multiplier's range and its match with the proposal are checked only by
  // approve_forecast_correction, not here.
  r.required("safetyFactorMultiplier", q.safety_factor_multiplier);
  r.required("evidencePeriodCount", q.evidence_period_count);
  return r.finish(std::move(q));
}

}  // namespace tavrel
