// The forecast review: what earlier prediction runs predicted for each drug
// against what was dispensed in their ordering periods, and the learned
// safety-factor corrections that the comparison proposes. Rebuilt from the
// stored files on every call; nothing is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "prediction/forecast_corrections.hpp"
#include "prediction/prediction_records.hpp"
#include "prediction/snapshot_records.hpp"
#include "claims/stored_event.hpp"
#include "platform/dates.hpp"
#include "platform/json.hpp"

namespace tavrel {
struct StoredEventColumns;
}  // namespace tavrel

namespace tavrel::forecast_review {

enum class ForecastReviewState { evaluated, provisional, not_yet_evaluable };
std::span<const std::pair<ForecastReviewState, std::string_view>> json_names(ForecastReviewState);

enum class ForecastReviewStatus {
  shortfall_tendency,
  appropriate,
  excess_tendency,
  actual_none,
  not_evaluable,
  in_progress,
};
std::span<const std::pair<ForecastReviewStatus, std::string_view>> json_names(ForecastReviewStatus);

struct ForecastCorrectionProposal {
  std::string drug_code;
  double suggested_multiplier = 1.0;
  double current_safety_factor = 0.0;
  double suggested_safety_factor = 0.0;
  std::uint64_t evidence_period_count = 0;
  std::string recommendation;
  std::string confidence;  // "high" for a raise, "medium" for a cut

  bool operator==(const ForecastCorrectionProposal&) const = default;
};
template <class V>
void visit_json_fields(V& v, ForecastCorrectionProposal& p) {
  v.required("drugCode", p.drug_code);
  v.required("suggestedMultiplier", p.suggested_multiplier);
  v.required("currentSafetyFactor", p.current_safety_factor);
  v.required("suggestedSafetyFactor", p.suggested_safety_factor);
  v.required("evidencePeriodCount", p.evidence_period_count);
  v.required("recommendation", p.recommendation);
  v.required("confidence", p.confidence);
}

struct ForecastReviewRow {
  std::string drug_code;
  std::vector<std::string> yj_codes;
  std::string drug_name;
  std::string unit;
  double predicted_demand_quantity = 0.0;
  std::uint64_t minimum_stock_quantity = 0;
  std::optional<double> actual_dispensed_quantity;
  std::optional<double> difference_quantity;
  std::optional<double> difference_rate;
  Confidence confidence = Confidence::high;
  double base_safety_factor = 0.0;
  ForecastReviewStatus status = ForecastReviewStatus::not_evaluable;
  ForecastReviewState state = ForecastReviewState::not_yet_evaluable;
  std::string reason;
  std::optional<ForecastCorrectionProposal> correction_proposal;
  std::optional<double> approved_multiplier;

  bool operator==(const ForecastReviewRow&) const = default;
};
// Saved weekly runs hold review rows; read back strictly, in one pass.
template <class V>
void visit_json_fields(V& v, ForecastReviewRow& r) {
  v.required("drugCode", r.drug_code);
  v.required("yjCodes", r.yj_codes);
  v.required("drugName", r.drug_name);
  v.required("unit", r.unit);
  v.required("predictedDemandQuantity", r.predicted_demand_quantity);
  v.required("minimumStockQuantity", r.minimum_stock_quantity);
  v.optional_listed("actualDispensedQuantity", r.actual_dispensed_quantity);
  v.optional_listed("differenceQuantity", r.difference_quantity);
  v.optional_listed("differenceRate", r.difference_rate);
  v.required("confidence", r.confidence);
  v.required("baseSafetyFactor", r.base_safety_factor);
  v.required("status", r.status);
  v.required("state", r.state);
  v.required("reason", r.reason);
  v.optional_listed("correctionProposal", r.correction_proposal);
  v.optional_listed("approvedMultiplier", r.approved_multiplier);
}

struct ForecastReviewPeriod {
  std::string snapshot_id;
  std::string generated_at;
  std::string prediction_start_date;
  std::string prediction_end_date;
  ForecastReviewState state = ForecastReviewState::not_yet_evaluable;
  std::optional<std::string> coverage_end_date;
  std::vector<ForecastReviewRow> rows;

  bool operator==(const ForecastReviewPeriod&) const = default;
};
void write_json(JsonWriter& w, const ForecastReviewPeriod& p);

struct ForecastReviewResponse {
  std::vector<ForecastReviewPeriod> periods;  // newest first
  std::vector<ForecastCorrection> approved_corrections;

  bool operator==(const ForecastReviewResponse&) const = default;
};
void write_json(JsonWriter& w, const ForecastReviewResponse& r);

// The calendar date of an RFC 3339 time stamp in the offset written in it.
std::optional<Date> rfc3339_local_date(std::string_view text);

// The review's events: one per merge key (the later replacing the earlier),
// in ascending key order, indexed by drug code and YJ code.
class ReviewEvents {
 public:
  // The events are only looked at: the merge keeps pointers, not copies.
  explicit ReviewEvents(const StoredEventLists& lists);
  // From their merge, made before (one per merge key, in ascending key
  // order).
  explicit ReviewEvents(const StoredEventRefs& merged);
  // From the merge kept as columns, which hold what the review sums.
  explicit ReviewEvents(const StoredEventColumns& merged);
  // From the merge of `older`'s datasets and a newer one, `newest` (the
  // columns of that dataset alone), its rows winning their merge keys: as
  // from the columns of them all, without making those.
  ReviewEvents(const StoredEventColumns& older, const StoredEventColumns& newest);
  explicit ReviewEvents(std::span<const StoredInventoryEvent> events) : ReviewEvents(StoredEventLists{events}) {}

  std::optional<Date> latest_dispensing_date() const { return latest_; }
  // The quantity dispensed from `first` to `last` (both included) of the
  // events of the row's drug: the same drug code, or a common YJ code.
  double dispensed_quantity(const InventoryPredictionRow& row, Date first, Date last) const;
  // The same in two halves, for a caller that asks of one drug in many
  // periods: the drug's events (in key order), then their quantity.
  std::vector<std::size_t> events_of(const InventoryPredictionRow& row) const;
  double dispensed_quantity(std::span<const std::size_t> events, Date first, Date last) const;
  // The dispensing date of one of those events.
  Date date_of(std::size_t event) const { return dispensed_[event].date; }

 private:
  struct Dispensed {
    Date date;
    double quantity;
  };
  // A row of merged columns; `lists` holds the lists of each of their drugs.
  struct DrugLists;
  void add_row(const StoredEventColumns& columns, std::size_t row, std::vector<DrugLists>& lists,
               std::int32_t& latest);
  void reserve_for(std::initializer_list<const StoredEventColumns*> columns);

  std::vector<Dispensed> dispensed_;  // dated events with a quantity, key order
  std::unordered_map<std::string, std::vector<std::size_t>> by_drug_code_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_yj_code_;
  std::optional<Date> latest_;
};

using CorrectionsByDrug = std::map<std::string, ForecastCorrection, std::less<>>;

ForecastReviewPeriod build_period(const InventoryPredictionSnapshot& snapshot, const ReviewEvents& events,
                                  const CorrectionsByDrug& corrections);

// The proposals of the evaluated periods (given oldest first), by drug code.
std::map<std::string, ForecastCorrectionProposal, std::less<>> correction_proposals(
    const std::vector<ForecastReviewPeriod>& periods_oldest_first, const CorrectionsByDrug& corrections);

ForecastReviewResponse build_forecast_review(std::vector<InventoryPredictionSnapshot> snapshots,
                                             std::span<const StoredInventoryEvent> events,
                                             std::vector<ForecastCorrection> corrections);
// The same over events held in several lists.
ForecastReviewResponse build_forecast_review_over(std::vector<InventoryPredictionSnapshot> snapshots,
                                                  const StoredEventLists& events,
                                                  std::vector<ForecastCorrection> corrections);
// The same over the events merged and indexed before.
ForecastReviewResponse build_forecast_review_over(std::vector<InventoryPredictionSnapshot> snapshots,
                                                  const ReviewEvents& events,
                                                  std::vector<ForecastCorrection> corrections);

// The review as a weekly run keeps it: the newest evaluated period alone
// (no period when none is evaluated), with its drugs' proposals as the whole
// review has them. `heads` are the snapshots in the listing's order without
// their rows; `rows_of(i)` gives the rows of heads[i], or none when they
// cannot be read, and then there is no review. Only the periods that the
// proposals need are asked for.
using RowsOf = std::function<std::optional<std::vector<InventoryPredictionRow>>(std::size_t)>;
std::optional<ForecastReviewResponse> build_newest_evaluated_review(
    const std::vector<InventoryPredictionSnapshot>& heads, const ReviewEvents& events,
    std::vector<ForecastCorrection> corrections, const RowsOf& rows_of);

}  // namespace tavrel::forecast_review
