// What a prediction takes and what it gives: the request with its safety
// factors and business days, the per-drug row, the run summary and the
// command's answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/inventory_errors.hpp"
#include "platform/json.hpp"

namespace tavrel {

// One factor per confidence level that can be ordered for; `exclude_by_default` has none. Every
// factor is required when read.
struct SafetyFactors {
  double high = 0.0;
  double medium = 0.0;
  double low = 0.0;

  bool operator==(const SafetyFactors&) const = default;
};
// The fields, read and written in this order.
template <class V>
void visit_json_fields(V& v, SafetyFactors& f) {
  v.required("high", f.high);
  v.required("medium", f.medium);
  v.required("low", f.low);
}

// One flag per weekday, each false by default and each required in JSON.
struct BusinessDaysConfig {
  bool monday = false;
  bool tuesday = false;
  bool wednesday = false;
  bool thursday = false;
  bool friday = false;
  bool saturday = false;
  bool sunday = false;

  bool operator==(const BusinessDaysConfig&) const = default;
};
template <class V>
void visit_json_fields(V& v, BusinessDaysConfig& d) {
  v.required("monday", d.monday);
  v.required("tuesday", d.tuesday);
  v.required("wednesday", d.wednesday);
  v.required("thursday", d.thursday);
  v.required("friday", d.friday);
  v.required("saturday", d.saturday);
  v.required("sunday", d.sunday);
}

// The conditions of one prediction. Only read: dates, windows and history
// months are checked by the pipeline, not here.
struct InventoryPredictionRequest {
  // Kept as text, so a blank date reaches the corrections loader, which reads it as today.
  std::string prediction_start_date;
  std::string prediction_end_date;
  // Eight-bit fields, so each window and the history months range from 0 to 255.
  std::uint8_t early_window_days = 0;
  std::uint8_t late_window_days = 0;
  // One is the only history length for which `choose_history` may fall back to the latest month in
  // the data.
  std::uint8_t history_months = 1;
  std::vector<std::string> file_paths;
  std::vector<std::string> saved_dataset_ids;
  std::vector<std::string> saved_snapshot_ids;
  // When this is absent, `nullopt` is what the drug master loader receives.
  std::optional<std::string> drug_master_path;
  bool business_day_adjustment = false;
  bool include_acute = false;
  bool include_prn = false;
  bool include_topical_only = false;
  BusinessDaysConfig business_days;
  SafetyFactors safety_factors;
  bool use_approved_corrections = true;
  bool use_visit_cycle_learning = true;
  bool use_approved_seasonal_corrections = true;

  bool operator==(const InventoryPredictionRequest&) const = default;
};
// The request has only a reader; it is never written.
template <>
Result<InventoryPredictionRequest> read_json<InventoryPredictionRequest>(const Json& j);

enum class Confidence { high, medium, low, exclude_by_default };
// The argument only selects the overload; its value is ignored.
std::span<const std::pair<Confidence, std::string_view>> json_names(Confidence);

enum class PredictionMethod { refill_prediction, recent_usage_buffer, hybrid_max, excluded_low_confidence };
std::span<const std::pair<PredictionMethod, std::string_view>> json_names(PredictionMethod);

enum class MinimumStockBasis {
  regular_episode_inheritance,
  recent30d_one_week_buffer,
  chronic_eye_drop,
  inhaler,
  topical_or_prn_only_low_confidence,
  acute_episode_low_confidence,
};
std::span<const std::pair<MinimumStockBasis, std::string_view>> json_names(MinimumStockBasis);

struct InventoryPredictionRow {
  std::string drug_code;
  // Defaulted on read, so a row without `yjCodes` reads with an empty list.
  std::vector<std::string> yj_codes;
  std::string drug_name;
  std::string unit;
  double predicted_demand_quantity = 0.0;
  // An integer count, while the predicted demand is fractional.
  std::uint64_t minimum_stock_quantity = 0;
  Confidence confidence = Confidence::high;
  std::uint64_t predicted_patient_count = 0;
  std::uint64_t predicted_episode_count = 0;
  PredictionMethod prediction_method = PredictionMethod::refill_prediction;
  // Empty when no days supply was inherited; written and read as an optional key.
  std::optional<std::int64_t> inherited_days_supply;
  double recent_usage_buffer_quantity = 0.0;
  MinimumStockBasis minimum_stock_basis = MinimumStockBasis::regular_episode_inheritance;
  std::string main_reason;
  std::string warning;
  // The run's single timestamp and the version from the run's inputs, the same on every row of one
  // run.
  std::string generated_at;
  std::string app_version;

  bool operator==(const InventoryPredictionRow&) const = default;
};
template <class V>
void visit_json_fields(V& v, InventoryPredictionRow& r) {
  v.required("drugCode", r.drug_code);
  v.defaulted("yjCodes", r.yj_codes);
  v.required("drugName", r.drug_name);
  v.required("unit", r.unit);
  v.required("predictedDemandQuantity", r.predicted_demand_quantity);
  v.required("minimumStockQuantity", r.minimum_stock_quantity);
  v.required("confidence", r.confidence);
  v.required("predictedPatientCount", r.predicted_patient_count);
  v.required("predictedEpisodeCount", r.predicted_episode_count);
  v.required("predictionMethod", r.prediction_method);
  v.optional("inheritedDaysSupply", r.inherited_days_supply);
  v.required("recentUsageBufferQuantity", r.recent_usage_buffer_quantity);
  v.required("minimumStockBasis", r.minimum_stock_basis);
  v.required("mainReason", r.main_reason);
  v.required("warning", r.warning);
  v.required("generatedAt", r.generated_at);
  v.required("appVersion", r.app_version);
}

struct InventoryPredictionSummary {
  std::uint64_t input_file_count = 0;
  std::uint64_t processed_file_count = 0;
  std::uint64_t total_record_count = 0;
  // Includes the saved rows as well as the fresh events, counted before filtering.
  std::uint64_t extracted_event_count = 0;
  std::uint64_t predicted_event_count = 0;
  std::uint64_t exported_drug_count = 0;
  std::uint64_t warning_count = 0;
  // Set from the errors list, so it always equals that list's length.
  std::uint64_t error_count = 0;
  std::string prediction_start_date;
  std::string prediction_end_date;
  std::uint8_t early_window_days = 0;
  std::uint8_t late_window_days = 0;
  std::uint8_t history_months = 0;
  std::uint64_t cycle_learning_applied_count = 0;
  std::uint64_t cycle_learning_fallback_count = 0;
  // Filled only when visit-cycle learning was on.
  std::optional<std::uint8_t> suggested_early_window_days;
  std::optional<std::uint8_t> suggested_late_window_days;
  std::uint64_t seasonal_correction_applied_count = 0;

  bool operator==(const InventoryPredictionSummary&) const = default;
};
template <class V>
void visit_json_fields(V& v, InventoryPredictionSummary& s) {
  v.required("inputFileCount", s.input_file_count);
  v.required("processedFileCount", s.processed_file_count);
  v.required("totalRecordCount", s.total_record_count);
  v.required("extractedEventCount", s.extracted_event_count);
  v.required("predictedEventCount", s.predicted_event_count);
  v.required("exportedDrugCount", s.exported_drug_count);
  v.required("warningCount", s.warning_count);
  v.required("errorCount", s.error_count);
  v.required("predictionStartDate", s.prediction_start_date);
  v.required("predictionEndDate", s.prediction_end_date);
  v.required("earlyWindowDays", s.early_window_days);
  v.required("lateWindowDays", s.late_window_days);
  v.required("historyMonths", s.history_months);
  // The cycle and seasonal counts are defaulted and the suggestions optional on read; every other
  // summary key is required.
  v.defaulted("cycleLearningAppliedCount", s.cycle_learning_applied_count);
  v.defaulted("cycleLearningFallbackCount", s.cycle_learning_fallback_count);
  v.optional("suggestedEarlyWindowDays", s.suggested_early_window_days);
  v.optional("suggestedLateWindowDays", s.suggested_late_window_days);
  v.defaulted("seasonalCorrectionAppliedCount", s.seasonal_correction_applied_count);
}

// The prediction command's answer; only written.
struct InventoryPredictionResponse {
  // True only when the run ended with no errors; a refused request is always false.
  bool success = false;
  std::optional<std::string> snapshot_id;
  std::vector<InventoryPredictionRow> rows;
  InventoryPredictionSummary summary;
  std::vector<InventoryWarning> warnings;
  std::vector<Error> errors;

  bool operator==(const InventoryPredictionResponse&) const = default;
};
void write_json(JsonWriter& w, const InventoryPredictionResponse& r);

}  // namespace tavrel
