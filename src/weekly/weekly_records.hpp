// The weekly run: one saved weekly update with its classified order lines and
// the pharmacist's decisions, and the records of the decision and CSV
// commands. Runs are stored one file each (weekly_store) and read back with
// one streaming pass per file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data_quality/data_quality.hpp"
#include "forecast_review/forecast_review.hpp"
#include "orders/order_records.hpp"
#include "platform/json.hpp"
#include "platform/json_stream.hpp"
#include "claims/claims_dataset.hpp"

namespace tavrel {

// classify_row chooses the group. update_decisions refuses an approval for a no_action row, and
// neither it nor choose_package changes the group afterwards.
enum class WeeklyCockpitGroup { order_now, needs_review, no_action };
std::span<const std::pair<WeeklyCockpitGroup, std::string_view>> json_names(WeeklyCockpitGroup);

// classify_row starts no_action rows as skipped and all others as pending. update_decisions
// overwrites the status with the input, and only approved rows go into the CSV.
enum class WeeklyCockpitDecisionStatus { pending, approved, skipped };
std::span<const std::pair<WeeklyCockpitDecisionStatus, std::string_view>> json_names(WeeklyCockpitDecisionStatus);

// The conditions a run was built with: the prediction window, the clamped high-cost threshold and
// the stock snapshot that was used.
struct WeeklyCockpitConditions {
  std::string prediction_start_date;
  std::string prediction_end_date;
  // The window and history sizes are held in one byte each, so from 0 to 255.
  std::uint8_t early_window_days = 0;
  std::uint8_t late_window_days = 0;
  std::uint8_t history_months = 0;
  double high_cost_order_amount_threshold = 0;
  std::string stock_snapshot_id;
  std::string stock_snapshot_imported_at;
  std::optional<std::string> stock_snapshot_as_of_date;

  bool operator==(const WeeklyCockpitConditions&) const = default;
};
template <class V>
void visit_json_fields(V& v, WeeklyCockpitConditions& c) {
  v.required("predictionStartDate", c.prediction_start_date);
  v.required("predictionEndDate", c.prediction_end_date);
  v.required("earlyWindowDays", c.early_window_days);
  v.required("lateWindowDays", c.late_window_days);
  v.required("historyMonths", c.history_months);
  v.required("highCostOrderAmountThreshold", c.high_cost_order_amount_threshold);
  v.required("stockSnapshotId", c.stock_snapshot_id);
  v.required("stockSnapshotImportedAt", c.stock_snapshot_imported_at);
  v.optional("stockSnapshotAsOfDate", c.stock_snapshot_as_of_date);
}

struct WeeklyCockpitForecastReviewSummary {
  // Absent when the review had no evaluated period; all the counts are then 0.
  std::optional<std::string> evaluated_period_id;
  std::uint64_t shortfall_count = 0;
  std::uint64_t appropriate_count = 0;
  std::uint64_t excess_count = 0;
  std::uint64_t actual_none_count = 0;
  // Counts every row that has a proposal, separately from the status counts.
  std::uint64_t correction_proposal_count = 0;

  bool operator==(const WeeklyCockpitForecastReviewSummary&) const = default;
};
template <class V>
void visit_json_fields(V& v, WeeklyCockpitForecastReviewSummary& s) {
  v.optional("evaluatedPeriodId", s.evaluated_period_id);
  v.required("shortfallCount", s.shortfall_count);
  v.required("appropriateCount", s.appropriate_count);
  v.required("excessCount", s.excess_count);
  v.required("actualNoneCount", s.actual_none_count);
  v.required("correctionProposalCount", s.correction_proposal_count);
}

// Recomputed by count_weekly_rows after a run is built and after every decision update.
struct WeeklyCockpitGroupSummary {
  std::uint64_t order_now_count = 0;
  std::uint64_t needs_review_count = 0;
  std::uint64_t no_action_count = 0;
  std::uint64_t approved_count = 0;
  std::uint64_t skipped_count = 0;

  bool operator==(const WeeklyCockpitGroupSummary&) const = default;
};
template <class V>
void visit_json_fields(V& v, WeeklyCockpitGroupSummary& s) {
  v.required("orderNowCount", s.order_now_count);
  v.required("needsReviewCount", s.needs_review_count);
  v.required("noActionCount", s.no_action_count);
  v.required("approvedCount", s.approved_count);
  v.required("skippedCount", s.skipped_count);
}

struct WeeklyCockpitDecision {
  WeeklyCockpitDecisionStatus status = WeeklyCockpitDecisionStatus::pending;
  // choose_package takes this key over as the row's package only when it matches one of the
  // order's candidates.
  std::optional<std::string> selected_package_key;
  // Holds the run's generated_at at build time; a decision update sets it to the update time for
  // each row it touches.
  std::string updated_at;

  bool operator==(const WeeklyCockpitDecision&) const = default;
};
template <class V>
void visit_json_fields(V& v, WeeklyCockpitDecision& d) {
  v.required("status", d.status);
  v.optional("selectedPackageKey", d.selected_package_key);
  v.required("updatedAt", d.updated_at);
}

struct WeeklyCockpitRow {
  // After a package is chosen, the order holds that package with its count, quantity and
  // calculation reason.
  OrderRecommendationRow order;
  WeeklyCockpitGroup group = WeeklyCockpitGroup::no_action;
  // Kept as classified, even after another package is chosen.
  std::vector<std::string> reasons;
  bool seasonal = false;
  bool first_candidate = false;
  // None when the stock figures give no per-unit value or the product is not finite; recomputed
  // whenever a package is chosen.
  std::optional<double> estimated_order_amount;
  WeeklyCockpitDecision decision;

  bool operator==(const WeeklyCockpitRow&) const = default;
};
template <class V>
void visit_json_fields(V& v, WeeklyCockpitRow& r) {
  v.required("order", r.order);
  v.required("group", r.group);
  v.required("reasons", r.reasons);
  v.required("seasonal", r.seasonal);
  v.required("firstCandidate", r.first_candidate);
  v.optional("estimatedOrderAmount", r.estimated_order_amount);
  v.required("decision", r.decision);
}

// A run keeps the data-quality report and the forecast-review rows as the
// review services' own records.
using WeeklyDataQualityReport = data_quality::InventoryDataQualityReport;
using WeeklyForecastReviewRow = forecast_review::ForecastReviewRow;

struct WeeklyCockpitRun {
  // "weekly_cockpit_" followed by a stamp of the build time.
  std::string id;
  std::string generated_at;
  std::string app_version;
  WeeklyCockpitConditions conditions;
  ReceiptImportSummary import_summary;
  WeeklyDataQualityReport data_quality;
  WeeklyCockpitForecastReviewSummary forecast_review;
  std::vector<WeeklyForecastReviewRow> forecast_review_rows;
  WeeklyCockpitGroupSummary summary;
  std::vector<WeeklyCockpitRow> rows;
  // Set by a CSV export to the written file's name, or to "unknown" when that name is empty or not
  // valid UTF-8.
  std::optional<std::string> output_csv_file_name;
  std::optional<std::string> output_pdf_file_name;

  bool operator==(const WeeklyCockpitRun&) const = default;
};
template <class V>
void visit_json_fields(V& v, WeeklyCockpitRun& r) {
  v.required("id", r.id);
  v.required("generatedAt", r.generated_at);
  v.required("appVersion", r.app_version);
  v.required("conditions", r.conditions);
  v.required("importSummary", r.import_summary);
  v.required("dataQuality", r.data_quality);
  v.required("forecastReview", r.forecast_review);
  // Read with defaulted, unlike the fields around it, which are required.
  v.defaulted("forecastReviewRows", r.forecast_review_rows);
  v.required("summary", r.summary);
  v.required("rows", r.rows);
  v.optional("outputCsvFileName", r.output_csv_file_name);
  v.optional("outputPdfFileName", r.output_pdf_file_name);
}

// Reads one stored run in a single pass; any problem makes the whole run
// unreadable.
Result<WeeklyCockpitRun> read_weekly_run_text(std::string_view text);

// The group and decision counts taken over the rows.
WeeklyCockpitGroupSummary count_weekly_rows(std::span<const WeeklyCockpitRow> rows);

// The weekly update's request: the prediction conditions, the stock snapshot
// to use (null or blank: the newest) and the high-cost threshold in yen.
struct WeeklyCockpitRunRequest {
  InventoryPredictionRequest prediction;
  std::optional<std::string> stock_snapshot_id;
  // In yen. Clamped to 0 when a run is built, and 0 turns the high-cost reason off.
  double high_cost_order_amount_threshold = 10000;
};
template <>
Result<WeeklyCockpitRunRequest> read_json<WeeklyCockpitRunRequest>(const Json& j);

struct WeeklyCockpitDecisionInput {
  std::string drug_key;
  // The JSON reader requires this field, so the default applies only before reading.
  WeeklyCockpitDecisionStatus status = WeeklyCockpitDecisionStatus::pending;
  std::optional<std::string> selected_package_key;
};
template <>
Result<WeeklyCockpitDecisionInput> read_json<WeeklyCockpitDecisionInput>(const Json& j);

struct WeeklyCockpitDecisionUpdateRequest {
  std::string run_id;
  // Applied by drug key; an input whose key matches no row is ignored.
  std::vector<WeeklyCockpitDecisionInput> decisions;
};
template <>
Result<WeeklyCockpitDecisionUpdateRequest> read_json<WeeklyCockpitDecisionUpdateRequest>(const Json& j);

struct WeeklyCockpitCsvExportRequest {
  std::string run_id;
  std::string output_dir;
  bool csv_with_bom = false;
  // Passed as is to write_order_recommendation_csv.
  std::uint8_t decimal_places = 0;
};
template <>
Result<WeeklyCockpitCsvExportRequest> read_json<WeeklyCockpitCsvExportRequest>(const Json& j);

struct WeeklyCockpitCsvExportResult {
  // export_weekly_cockpit_csv returns it only as true; a failure comes back as an error.
  bool success = true;
  std::string output_csv_path;
  // The number of approved rows written.
  std::uint64_t exported_row_count = 0;
};
void write_json(JsonWriter& w, const WeeklyCockpitCsvExportResult& r);

}  // namespace tavrel
