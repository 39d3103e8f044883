#include "weekly_cockpit/weekly_records.hpp"

#include <array>
#include <cmath>

namespace tavrel {

namespace {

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

// Writes a kept document value by value, so that it takes the style of the
// file around it (pretty in stored runs, compact in answers).
void write_document(JsonWriter& w, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      w.begin_object();
      for (const auto& [key, item] : value.items()) {
        w.key(key);
        write_document(w, item);
      }
      w.end_object();
      return;
    case Json::value_t::array:
      w.begin_array();
      for (const auto& item : value) write_document(w, item);
      w.end_array();
      return;
    case Json::value_t::string:
      w.string(value.get_ref<const std::string&>());
      return;
    case Json::value_t::boolean:
      w.boolean(value.get<bool>());
      return;
    case Json::value_t::number_unsigned:
      w.number(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_integer:
      w.number(value.get<std::int64_t>());
      return;
    case Json::value_t::number_float:
      w.number(value.get<double>());
      return;
    default:
      w.null();
      return;
  }
}

// The data-quality report as the review services write it: status, the
// expected and available months, and the issues.
enum class Severity { info, warning, blocking };
std::span<const std::pair<Severity, std::string_view>> json_names(Severity) {
  static constexpr std::array names = {
      std::pair{Severity::info, std::string_view("info")},
      std::pair{Severity::warning, std::string_view("warning")},
      std::pair{Severity::blocking, std::string_view("blocking")},
  };
  return names;
}

struct QualityIssueShape {
  std::string code;
  Severity severity = Severity::info;
  std::string message;
  std::uint64_t count = 0;
  std::vector<std::string> months;
};

struct QualityReportShape {
  Severity status = Severity::info;
  std::vector<std::string> expected_months;
  std::vector<std::string> available_months;
  std::vector<QualityIssueShape> issues;
};

enum class ReviewStatus { shortfall_tendency, appropriate, excess_tendency, actual_none, not_evaluable, in_progress };
std::span<const std::pair<ReviewStatus, std::string_view>> json_names(ReviewStatus) {
  static constexpr std::array names = {
      std::pair{ReviewStatus::shortfall_tendency, std::string_view("shortfall_tendency")},
      std::pair{ReviewStatus::appropriate, std::string_view("appropriate")},
      std::pair{ReviewStatus::excess_tendency, std::string_view("excess_tendency")},
      std::pair{ReviewStatus::actual_none, std::string_view("actual_none")},
      std::pair{ReviewStatus::not_evaluable, std::string_view("not_evaluable")},
      std::pair{ReviewStatus::in_progress, std::string_view("in_progress")},
  };
  return names;
}

struct ReviewRowShape {
  std::string drug_code;
  ReviewStatus status = ReviewStatus::not_evaluable;
};

}  // namespace

template <>
JsonResult<QualityIssueShape> read_json<QualityIssueShape>(const Json& j) {
  ObjectReader r(j, "DataQualityIssue");
  QualityIssueShape issue;
  r.required("code", issue.code);
  r.required("severity", issue.severity);
  r.required("message", issue.message);
  r.required("count", issue.count);
  r.required("months", issue.months);
  return r.finish(std::move(issue));
}

template <>
JsonResult<QualityReportShape> read_json<QualityReportShape>(const Json& j) {
  ObjectReader r(j, "InventoryDataQualityReport");
  QualityReportShape report;
  r.required("status", report.status);
  r.required("expectedMonths", report.expected_months);
  r.required("availableMonths", report.available_months);
  r.required("issues", report.issues);
  return r.finish(std::move(report));
}

template <>
JsonResult<ReviewRowShape> read_json<ReviewRowShape>(const Json& j) {
  ObjectReader r(j, "ForecastReviewRow");
  ReviewRowShape row;
  r.required("drugCode", row.drug_code);
  r.required("status", row.status);
  if (const Json* proposal = r.find("correctionProposal"); proposal && !proposal->is_null() && !proposal->is_object()) {
    r.fail(invalid_type(*proposal, "a record"));
  }
  return r.finish(std::move(row));
}

std::span<const std::pair<WeeklyCockpitGroup, std::string_view>> json_names(WeeklyCockpitGroup) { return kGroupNames; }

std::span<const std::pair<WeeklyCockpitDecisionStatus, std::string_view>> json_names(WeeklyCockpitDecisionStatus) {
  return kStatusNames;
}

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

void write_json(JsonWriter& w, const WeeklyCockpitRun& r) {
  w.begin_object();
  write_field(w, "id", r.id);
  write_field(w, "generatedAt", r.generated_at);
  write_field(w, "appVersion", r.app_version);
  write_field(w, "conditions", r.conditions);
  write_field(w, "importSummary", r.import_summary);
  w.key("dataQuality");
  write_document(w, r.data_quality);
  write_field(w, "forecastReview", r.forecast_review);
  w.key("forecastReviewRows");
  w.begin_array();
  for (const auto& row : r.forecast_review_rows) write_document(w, row);
  w.end_array();
  write_field(w, "summary", r.summary);
  write_field(w, "rows", r.rows);
  write_field(w, "outputCsvFileName", r.output_csv_file_name);
  write_field(w, "outputPdfFileName", r.output_pdf_file_name);
  w.end_object();
}

JsonResult<WeeklyCockpitRun> read_weekly_run_text(std::string_view text) {
  auto run = read_stream_document<WeeklyCockpitRun>(text);
  if (!run) return run;
  QualityReportShape report;
  if (auto e = read_value(run->data_quality, report)) return std::unexpected("dataQuality: " + *e);
  for (const auto& row : run->forecast_review_rows) {
    ReviewRowShape shape;
    if (auto e = read_value(row, shape)) return std::unexpected("forecastReviewRows: " + *e);
  }
  return run;
}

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
JsonResult<WeeklyCockpitRunRequest> read_json<WeeklyCockpitRunRequest>(const Json& j) {
  ObjectReader r(j, "WeeklyCockpitRunRequest");
  WeeklyCockpitRunRequest request;
  r.required("prediction", request.prediction);
  r.optional("stockSnapshotId", request.stock_snapshot_id);
  r.defaulted("highCostOrderAmountThreshold", request.high_cost_order_amount_threshold);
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

template <>
JsonResult<WeeklyCockpitDecisionUpdateRequest> read_json<WeeklyCockpitDecisionUpdateRequest>(const Json& j) {
  ObjectReader r(j, "WeeklyCockpitDecisionUpdateRequest");
  WeeklyCockpitDecisionUpdateRequest request;
  r.required("runId", request.run_id);
  r.required("decisions", request.decisions);
  return r.finish(std::move(request));
}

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
