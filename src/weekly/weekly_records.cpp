/*
 * Gives the weekly records their JSON shape: name tables for the group and decision enums, readers
 * for the three command requests, a writer for the CSV export result and a single-pass reader for
 * a stored run. It also holds the group and decision count that builds and decision updates store
 * as a run's summary.
 */
#include "weekly/weekly_records.hpp"

#include <array>
#include <cmath>

namespace tavrel {

namespace {

// Pairs each enum value with the text stored in a run file. json_names returns this table and is
// picked by overloading on the enum type, whose argument serves only as a tag.
constexpr std::array kGroupNames = {
    std::pair{WeeklyCockpitGroup::order_now, std::string_view("order_now")},
    std::pair{WeeklyCockpitGroup::needs_review, std::string_view("needs_review")},
    std::pair{WeeklyCockpitGroup::no_action, std::string_view("no_action")},
};

constexpr std::array kStatusNames = {
    std::pair{WeeklyCockpitDecisionStatus::pending, std::string_view("pending")},
    std::pair{WeeklyCockpitDecisionStatus::approved, std::string_view("approved")},
    std::pair{WeeklyCockpitDecisionStatus::skipped, std::string_view("skipped")},
};

}  // namespace

std::span<const std::pair<WeeklyCockpitGroup, std::string_view>> json_names(WeeklyCockpitGroup) { return kGroupNames; }

std::span<const std::pair<WeeklyCockpitDecisionStatus, std::string_view>> json_names(WeeklyCockpitDecisionStatus) {
  return kStatusNames;
}

Result<WeeklyCockpitRun> read_weekly_run_text(std::string_view text) {
  return read_stream_document<WeeklyCockpitRun>(text);
}

// Each row adds to exactly one group count. Approved and skipped are counted apart from the group,
// and pending adds to neither, so approved plus skipped can be below the row count.
WeeklyCockpitGroupSummary count_weekly_rows(std::span<const WeeklyCockpitRow> rows) {
  WeeklyCockpitGroupSummary s;
  for (const auto& row : rows) {
    switch (row.group) {
      case WeeklyCockpitGroup::order_now:
        ++s.order_now_count;
        break;
      case WeeklyCockpitGroup::needs_review:
        ++s.needs_review_count;
        break;
      case WeeklyCockpitGroup::no_action:
        ++s.no_action_count;
        break;
    }
    if (row.decision.status == WeeklyCockpitDecisionStatus::approved) ++s.approved_count;
    if (row.decision.status == WeeklyCockpitDecisionStatus::skipped) ++s.skipped_count;
  }
  return s;
}

template <>
Result<WeeklyCockpitRunRequest> read_json<WeeklyCockpitRunRequest>(const Json& j) {
  ObjectReader r(j, "WeeklyCockpitRunRequest");
  WeeklyCockpitRunRequest request;
  r.required("prediction", request.prediction);
  r.optional("stockSnapshotId", request.stock_snapshot_id);
  r.defaulted("highCostOrderAmountThreshold", request.high_cost_order_amount_threshold);
  // Only non-finite thresholds are refused here; a negative one is read and later clamped to 0 by
  // classification_threshold.
  if (!std::isfinite(request.high_cost_order_amount_threshold)) {
    r.fail("invalid value: `highCostOrderAmountThreshold` is not a finite number");
  }
  return r.finish(std::move(request));
}

template <>
Result<WeeklyCockpitDecisionInput> read_json<WeeklyCockpitDecisionInput>(const Json& j) {
  ObjectReader r(j, "WeeklyCockpitDecisionInput");
  WeeklyCockpitDecisionInput input;
  // Repeated drug keys are accepted here; update_decisions lets the last input for a key win.
  r.required("drugKey", input.drug_key);
  r.required("status", input.status);
  r.optional("selectedPackageKey", input.selected_package_key);
  return r.finish(std::move(input));
}

template <>
Result<WeeklyCockpitDecisionUpdateRequest> read_json<WeeklyCockpitDecisionUpdateRequest>(const Json& j) {
  ObjectReader r(j, "WeeklyCockpitDecisionUpdateRequest");
  WeeklyCockpitDecisionUpdateRequest request;
  r.required("runId", request.run_id);
  r.required("decisions", request.decisions);
  return r.finish(std::move(request));
}

template <>
Result<WeeklyCockpitCsvExportRequest> read_json<WeeklyCockpitCsvExportRequest>(const Json& j) {
  ObjectReader r(j, "WeeklyCockpitCsvExportRequest");
  WeeklyCockpitCsvExportRequest request;
  r.required("runId", request.run_id);
  r.required("outputDir", request.output_dir);
  r.required("csvWithBom", request.csv_with_bom);
  // decimalPlaces is passed to write_order_recommendation_csv as read.
  r.required("decimalPlaces", request.decimal_places);
  return r.finish(std::move(request));
}

// The field names use the same camelCase as the request readers.
void write_json(JsonWriter& w, const WeeklyCockpitCsvExportResult& r) {
  w.begin_object();
  write_field(w, "success", r.success);
  write_field(w, "outputCsvPath", r.output_csv_path);
  write_field(w, "exportedRowCount", r.exported_row_count);
  w.end_object();
}

}  // namespace tavrel
