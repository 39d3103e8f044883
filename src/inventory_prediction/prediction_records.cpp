/*
 * Maps the prediction settings, request, rows, summary and response to and from JSON: readers use
 * an ObjectReader named after the type, list each key as required, defaulted or optional and hand
 * the filled value to finish; writers emit the keys in a fixed order between begin_object and
 * end_object. The json_names overloads give the JSON text of each enumerator of Confidence,
 * PredictionMethod and MinimumStockBasis. Safety factors, business days, rows and the summary go
 * both ways with matching keys, the request is only read, and the response is only written.
 */
#include "inventory_prediction/prediction_records.hpp"

#include <array>

namespace tavrel {

// The same three keys are read back below, each of them required.
void write_json(JsonWriter& w, const SafetyFactors& f) {
  w.begin_object();
  write_field(w, "high", f.high);
  write_field(w, "medium", f.medium);
  write_field(w, "low", f.low);
  w.end_object();
}

template <>
JsonResult<SafetyFactors> read_json<SafetyFactors>(const Json& j) {
  // No call returns early, so every key is looked at before finish builds the result from the
  // filled value.
  ObjectReader r(j, "SafetyFactors");
  SafetyFactors f;
  r.required("high", f.high);
  r.required("medium", f.medium);
  r.required("low", f.low);
  return r.finish(std::move(f));
}

// One flag per weekday, monday to sunday, with the same keys read back below where all seven are
// required.
void write_json(JsonWriter& w, const BusinessDaysConfig& d) {
  w.begin_object();
  write_field(w, "monday", d.monday);
  write_field(w, "tuesday", d.tuesday);
  write_field(w, "wednesday", d.wednesday);
  write_field(w, "thursday", d.thursday);
  write_field(w, "friday", d.friday);
  write_field(w, "saturday", d.saturday);
  write_field(w, "sunday", d.sunday);
  w.end_object();
}

template <>
JsonResult<BusinessDaysConfig> read_json<BusinessDaysConfig>(const Json& j) {
  ObjectReader r(j, "BusinessDaysConfig");
  BusinessDaysConfig d;
  r.required("monday", d.monday);
  r.required("tuesday", d.tuesday);
  r.required("wednesday", d.wednesday);
  r.required("thursday", d.thursday);
  r.required("friday", d.friday);
  r.required("saturday", d.saturday);
  r.required("sunday", d.sunday);
  return r.finish(std::move(d));
}

// Nine keys are required; earlyWindowDays, lateWindowDays, historyMonths, the two saved id lists
// and the three use flags are read with defaulted, and drugMasterPath with optional.
template <>
JsonResult<InventoryPredictionRequest> read_json<InventoryPredictionRequest>(const Json& j) {
  ObjectReader r(j, "InventoryPredictionRequest");
  InventoryPredictionRequest q;
  r.required("predictionStartDate", q.prediction_start_date);
  r.required("predictionEndDate", q.prediction_end_date);
  r.defaulted("earlyWindowDays", q.early_window_days);
  r.defaulted("lateWindowDays", q.late_window_days);
  r.defaulted("historyMonths", q.history_months);
  // filePaths is required, while the saved dataset and snapshot id lists may be left out.
  r.required("filePaths", q.file_paths);
  r.defaulted("savedDatasetIds", q.saved_dataset_ids);
  r.defaulted("savedSnapshotIds", q.saved_snapshot_ids);
  r.optional("drugMasterPath", q.drug_master_path);
  r.required("businessDayAdjustment", q.business_day_adjustment);
  r.required("includeAcute", q.include_acute);
  r.required("includePrn", q.include_prn);
  r.required("includeTopicalOnly", q.include_topical_only);
  // These nested values have their own readers in this file, BusinessDaysConfig and SafetyFactors.
  r.required("businessDays", q.business_days);
  r.required("safetyFactors", q.safety_factors);
  r.defaulted("useApprovedCorrections", q.use_approved_corrections);
  r.defaulted("useVisitCycleLearning", q.use_visit_cycle_learning);
  r.defaulted("useApprovedSeasonalCorrections", q.use_approved_seasonal_corrections);
  return r.finish(std::move(q));
}

// The unnamed parameter only selects the overload; the table is static constexpr, so the returned
// span stays valid after the call.
std::span<const std::pair<Confidence, std::string_view>> json_names(Confidence) {
  // The array size must equal the number of entries: more entries fail to compile, fewer leave
  // value-initialized pairs with an empty name.
  static constexpr std::array<std::pair<Confidence, std::string_view>, 4> names{{
      {Confidence::high, "high"},
      {Confidence::medium, "medium"},
      {Confidence::low, "low"},
      {Confidence::exclude_by_default, "exclude_by_default"},
  }};
  return names;
}

// Same layout as the Confidence table: four methods, each named as its enumerator.
std::span<const std::pair<PredictionMethod, std::string_view>> json_names(PredictionMethod) {
  static constexpr std::array<std::pair<PredictionMethod, std::string_view>, 4> names{{
      {PredictionMethod::refill_prediction, "refill_prediction"},
      {PredictionMethod::recent_usage_buffer, "recent_usage_buffer"},
      {PredictionMethod::hybrid_max, "hybrid_max"},
      {PredictionMethod::excluded_low_confidence, "excluded_low_confidence"},
  }};
  return names;
}

std::span<const std::pair<MinimumStockBasis, std::string_view>> json_names(MinimumStockBasis) {
  using B = MinimumStockBasis;
  // Six bases; the alias B only shortens the entries.
  static constexpr std::array<std::pair<B, std::string_view>, 6> names{{
      {B::regular_episode_inheritance, "regular_episode_inheritance"},
      {B::recent30d_one_week_buffer, "recent30d_one_week_buffer"},
      {B::chronic_eye_drop, "chronic_eye_drop"},
      {B::inhaler, "inhaler"},
      {B::topical_or_prn_only_low_confidence, "topical_or_prn_only_low_confidence"},
      {B::acute_episode_low_confidence, "acute_episode_low_confidence"},
  }};
  return names;
}

// Seventeen keys, the same ones read_json<InventoryPredictionRow> reads below.
void write_json(JsonWriter& w, const InventoryPredictionRow& r) {
  w.begin_object();
  write_field(w, "drugCode", r.drug_code);
  // Always written, but read back with defaulted rather than required.
  write_field(w, "yjCodes", r.yj_codes);
  write_field(w, "drugName", r.drug_name);
  write_field(w, "unit", r.unit);
  write_field(w, "predictedDemandQuantity", r.predicted_demand_quantity);
  write_field(w, "minimumStockQuantity", r.minimum_stock_quantity);
  write_field(w, "confidence", r.confidence);
  write_field(w, "predictedPatientCount", r.predicted_patient_count);
  write_field(w, "predictedEpisodeCount", r.predicted_episode_count);
  write_field(w, "predictionMethod", r.prediction_method);
  // Read back with optional, the only row key read that way.
  write_field(w, "inheritedDaysSupply", r.inherited_days_supply);
  write_field(w, "recentUsageBufferQuantity", r.recent_usage_buffer_quantity);
  write_field(w, "minimumStockBasis", r.minimum_stock_basis);
  write_field(w, "mainReason", r.main_reason);
  write_field(w, "warning", r.warning);
  write_field(w, "generatedAt", r.generated_at);
  write_field(w, "appVersion", r.app_version);
  w.end_object();
}

template <>
JsonResult<InventoryPredictionRow> read_json<InventoryPredictionRow>(const Json& j) {
  ObjectReader r(j, "InventoryPredictionRow");
  InventoryPredictionRow row;
  r.required("drugCode", row.drug_code);
  // yjCodes is the one row key read with defaulted; all others but inheritedDaysSupply are
  // required.
  r.defaulted("yjCodes", row.yj_codes);
  r.required("drugName", row.drug_name);
  r.required("unit", row.unit);
  r.required("predictedDemandQuantity", row.predicted_demand_quantity);
  r.required("minimumStockQuantity", row.minimum_stock_quantity);
  r.required("confidence", row.confidence);
  r.required("predictedPatientCount", row.predicted_patient_count);
  r.required("predictedEpisodeCount", row.predicted_episode_count);
  r.required("predictionMethod", row.prediction_method);
  r.optional("inheritedDaysSupply", row.inherited_days_supply);
  r.required("recentUsageBufferQuantity", row.recent_usage_buffer_quantity);
  r.required("minimumStockBasis", row.minimum_stock_basis);
  r.required("mainReason", row.main_reason);
  r.required("warning", row.warning);
  r.required("generatedAt", row.generated_at);
  r.required("appVersion", row.app_version);
  return r.finish(std::move(row));
}

// The thirteen keys from inputFileCount to historyMonths are required when read back; the five
// after them are not.
void write_json(JsonWriter& w, const InventoryPredictionSummary& s) {
  w.begin_object();
  write_field(w, "inputFileCount", s.input_file_count);
  write_field(w, "processedFileCount", s.processed_file_count);
  write_field(w, "totalRecordCount", s.total_record_count);
  write_field(w, "extractedEventCount", s.extracted_event_count);
  write_field(w, "predictedEventCount", s.predicted_event_count);
  write_field(w, "exportedDrugCount", s.exported_drug_count);
  write_field(w, "warningCount", s.warning_count);
  write_field(w, "errorCount", s.error_count);
  write_field(w, "predictionStartDate", s.prediction_start_date);
  write_field(w, "predictionEndDate", s.prediction_end_date);
  write_field(w, "earlyWindowDays", s.early_window_days);
  write_field(w, "lateWindowDays", s.late_window_days);
  write_field(w, "historyMonths", s.history_months);
  // The two cycle learning counts and seasonalCorrectionAppliedCount are read back with defaulted,
  // the suggested window days with optional.
  write_field(w, "cycleLearningAppliedCount", s.cycle_learning_applied_count);
  write_field(w, "cycleLearningFallbackCount", s.cycle_learning_fallback_count);
  write_field(w, "suggestedEarlyWindowDays", s.suggested_early_window_days);
  write_field(w, "suggestedLateWindowDays", s.suggested_late_window_days);
  write_field(w, "seasonalCorrectionAppliedCount", s.seasonal_correction_applied_count);
  w.end_object();
}

template <>
JsonResult<InventoryPredictionSummary> read_json<InventoryPredictionSummary>(const Json& j) {
  ObjectReader r(j, "InventoryPredictionSummary");
  InventoryPredictionSummary s;
  r.required("inputFileCount", s.input_file_count);
  r.required("processedFileCount", s.processed_file_count);
  r.required("totalRecordCount", s.total_record_count);
  r.required("extractedEventCount", s.extracted_event_count);
  r.required("predictedEventCount", s.predicted_event_count);
  r.required("exportedDrugCount", s.exported_drug_count);
  r.required("warningCount", s.warning_count);
  r.required("errorCount", s.error_count);
  r.required("predictionStartDate", s.prediction_start_date);
  r.required("predictionEndDate", s.prediction_end_date);
  r.required("earlyWindowDays", s.early_window_days);
  r.required("lateWindowDays", s.late_window_days);
  r.required("historyMonths", s.history_months);
  r.defaulted("cycleLearningAppliedCount", s.cycle_learning_applied_count);
  r.defaulted("cycleLearningFallbackCount", s.cycle_learning_fallback_count);
  r.optional("suggestedEarlyWindowDays", s.suggested_early_window_days);
  r.optional("suggestedLateWindowDays", s.suggested_late_window_days);
  r.defaulted("seasonalCorrectionAppliedCount", s.seasonal_correction_applied_count);
  return r.finish(std::move(s));
}

// The response has no reader here; its nested rows, summary, warnings and errors are written by
// their own writers.
void write_json(JsonWriter& w, const InventoryPredictionResponse& r) {
  w.begin_object();
  write_field(w, "success", r.success);
  write_field(w, "snapshotId", r.snapshot_id);
  write_field(w, "rows", r.rows);
  write_field(w, "summary", r.summary);
  write_field(w, "warnings", r.warnings);
  write_field(w, "errors", r.errors);
  w.end_object();
}

}  // namespace tavrel
