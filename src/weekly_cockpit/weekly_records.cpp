/*
 * Writes the weekly cockpit records as JSON, reads the requests the screen sends, and tallies rows
 * by group and decision. Each writer opens an object, writes its fields under camelCase keys in
 * the order of its calls, and closes the object. The run writer also hands the nested records
 * (conditions, summaries, rows) to write_field. Each reader fills a default-built request through
 * an ObjectReader, marking every key as required, optional or defaulted, and finish returns the
 * request or the reader's failure. The json_names overloads give each enum value its JSON spelling
 * from two fixed tables.
 */
#include "weekly_cockpit/weekly_records.hpp"

#include <array>
#include <cmath>

namespace tavrel {

namespace {

// Each group paired with its JSON spelling; json_names hands out this table, so a group that has
// no entry here has no spelling through it.
constexpr std::array kGroupNames = {
    std::pair{WeeklyCockpitGroup::order_now, std::string_view("order_now")},
    std::pair{WeeklyCockpitGroup::needs_review, std::string_view("needs_review")},
    std::pair{WeeklyCockpitGroup::no_action, std::string_view("no_action")},
};

// The same pairing for decision statuses, handed out by the second json_names overload.
constexpr std::array kStatusNames = {
    std::pair{WeeklyCockpitDecisionStatus::pending, std::string_view("pending")},
    std::pair{WeeklyCockpitDecisionStatus::approved, std::string_view("approved")},
    std::pair{WeeklyCockpitDecisionStatus::skipped, std::string_view("skipped")},
};

}  // namespace

// The unnamed parameter only picks the overload by type; the span views a static table, so it
// stays valid for the whole program.
std::span<const std::pair<WeeklyCockpitGroup, std::string_view>> json_names(WeeklyCockpitGroup) { return kGroupNames; }

std::span<const std::pair<WeeklyCockpitDecisionStatus, std::string_view>> json_names(WeeklyCockpitDecisionStatus) {
  return kStatusNames;
}

// The stock snapshot id, import time and as-of date are written beside the prediction window, so a
// saved run records which snapshot it used.
void write_json(JsonWriter& w, const WeeklyCockpitConditions& c) {
  w.begin_object();
  write_field(w, "predictionStartDate", c.prediction_start_date);
  write_field(w, "predictionEndDate", c.prediction_end_date);
  write_field(w, "earlyWindowDays", c.early_window_days);
  write_field(w, "lateWindowDays", c.late_window_days);
  write_field(w, "historyMonths", c.history_months);
  write_field(w, "highCostOrderAmountThreshold", c.high_cost_order_amount_threshold);
  write_field(w, "stockSnapshotId", c.stock_snapshot_id);
  write_field(w, "stockSnapshotImportedAt", c.stock_snapshot_imported_at);
  write_field(w, "stockSnapshotAsOfDate", c.stock_snapshot_as_of_date);
  w.end_object();
}

void write_json(JsonWriter& w, const WeeklyCockpitForecastReviewSummary& s) {
  w.begin_object();
  write_field(w, "evaluatedPeriodId", s.evaluated_period_id);
  write_field(w, "shortfallCount", s.shortfall_count);
  write_field(w, "appropriateCount", s.appropriate_count);
  write_field(w, "excessCount", s.excess_count);
  write_field(w, "actualNoneCount", s.actual_none_count);
  write_field(w, "correctionProposalCount", s.correction_proposal_count);
  w.end_object();
}

void write_json(JsonWriter& w, const WeeklyCockpitGroupSummary& s) {
  w.begin_object();
  write_field(w, "orderNowCount", s.order_now_count);
  write_field(w, "needsReviewCount", s.needs_review_count);
  write_field(w, "noActionCount", s.no_action_count);
  write_field(w, "approvedCount", s.approved_count);
  write_field(w, "skippedCount", s.skipped_count);
  w.end_object();
}

// A decision is its status, the package the user picked, and when it changed.
void write_json(JsonWriter& w, const WeeklyCockpitDecision& d) {
  w.begin_object();
  write_field(w, "status", d.status);
  write_field(w, "selectedPackageKey", d.selected_package_key);
  write_field(w, "updatedAt", d.updated_at);
  w.end_object();
}

void write_json(JsonWriter& w, const WeeklyCockpitRow& r) {
  w.begin_object();
  write_field(w, "order", r.order);
  write_field(w, "group", r.group);
  write_field(w, "reasons", r.reasons);
  write_field(w, "seasonal", r.seasonal);
  write_field(w, "firstCandidate", r.first_candidate);
  write_field(w, "estimatedOrderAmount", r.estimated_order_amount);
  write_field(w, "decision", r.decision);
  w.end_object();
}

// The whole run in one object; the keys come out in this order, with the nested records in place.
void write_json(JsonWriter& w, const WeeklyCockpitRun& r) {
  w.begin_object();
  write_field(w, "id", r.id);
  write_field(w, "generatedAt", r.generated_at);
  write_field(w, "appVersion", r.app_version);
  write_field(w, "conditions", r.conditions);
  write_field(w, "importSummary", r.import_summary);
  write_field(w, "dataQuality", r.data_quality);
  write_field(w, "forecastReview", r.forecast_review);
  write_field(w, "forecastReviewRows", r.forecast_review_rows);
  write_field(w, "summary", r.summary);
  write_field(w, "rows", r.rows);
  write_field(w, "outputCsvFileName", r.output_csv_file_name);
  write_field(w, "outputPdfFileName", r.output_pdf_file_name);
  w.end_object();
}

// Parses the saved text of one run; errors come back in the JsonResult instead of being thrown.
JsonResult<WeeklyCockpitRun> read_weekly_run_text(std::string_view text) {
  return read_stream_document<WeeklyCockpitRun>(text);
}

// Each row adds one to exactly one group count, chosen by the switch. On its own it also adds to
// approved or skipped by its decision, and pending adds to neither. Example: rows (order_now,
// approved), (needs_review, pending), (no_action, skipped) add 1 to each group count, 1 to
// approved and 1 to skipped.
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
    // Decision counts ignore the group, so a no_action row that was approved still counts as
    // approved.
    if (row.decision.status == WeeklyCockpitDecisionStatus::approved) ++s.approved_count;
    if (row.decision.status == WeeklyCockpitDecisionStatus::skipped) ++s.skipped_count;
  }
  return s;
}

// "prediction" must be present, "stockSnapshotId" may be absent, and an absent threshold keeps the
// request's default.
template <>
JsonResult<WeeklyCockpitRunRequest> read_json<WeeklyCockpitRunRequest>(const Json& j) {
  ObjectReader r(j, "WeeklyCockpitRunRequest");
  WeeklyCockpitRunRequest request;
  r.required("prediction", request.prediction);
  r.optional("stockSnapshotId", request.stock_snapshot_id);
  r.defaulted("highCostOrderAmountThreshold", request.high_cost_order_amount_threshold);
  // A threshold that reads as NaN or infinity is reported through fail, so finish does not hand
  // back a usable request with it.
  if (!std::isfinite(request.high_cost_order_amount_threshold)) {
    r.fail("invalid value: `highCostOrderAmountThreshold` is not a finite number");
  }
  return r.finish(std::move(request));
}

template <>
JsonResult<WeeklyCockpitDecisionInput> read_json<WeeklyCockpitDecisionInput>(const Json& j) {
  ObjectReader r(j, "WeeklyCockpitDecisionInput");
  WeeklyCockpitDecisionInput input;
  r.required("drugKey", input.drug_key);
  r.required("status", input.status);
  r.optional("selectedPackageKey", input.selected_package_key);
  return r.finish(std::move(input));
}

// The update names the run it changes and carries one decision input per drug.
template <>
JsonResult<WeeklyCockpitDecisionUpdateRequest> read_json<WeeklyCockpitDecisionUpdateRequest>(const Json& j) {
  ObjectReader r(j, "WeeklyCockpitDecisionUpdateRequest");
  WeeklyCockpitDecisionUpdateRequest request;
  r.required("runId", request.run_id);
  r.required("decisions", request.decisions);
  return r.finish(std::move(request));
}

// Each of the four export settings is required; none of them falls back to a default.
template <>
JsonResult<WeeklyCockpitCsvExportRequest> read_json<WeeklyCockpitCsvExportRequest>(const Json& j) {
  ObjectReader r(j, "WeeklyCockpitCsvExportRequest");
  WeeklyCockpitCsvExportRequest request;
  r.required("runId", request.run_id);
  r.required("outputDir", request.output_dir);
  r.required("csvWithBom", request.csv_with_bom);
  r.required("decimalPlaces", request.decimal_places);
  return r.finish(std::move(request));
}

void write_json(JsonWriter& w, const WeeklyCockpitCsvExportResult& r) {
  w.begin_object();
  write_field(w, "success", r.success);
  write_field(w, "outputCsvPath", r.output_csv_path);
  write_field(w, "exportedRowCount", r.exported_row_count);
  w.end_object();
}

}  // namespace tavrel
