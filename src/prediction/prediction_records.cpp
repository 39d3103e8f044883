/*
 * Reads a prediction request from JSON, names each prediction enum for JSON, and writes the
 * prediction response. The request reader marks each key as required, defaulted or optional on an
 * `ObjectReader` named for the type, and `finish` yields the result from what was read. Each name
 * table is a static array seen through a span, with one entry per enumerator. The response writer
 * emits six fields in a fixed order.
 */
#include "prediction/prediction_records.hpp"

#include <array>

namespace tavrel {

template <>
Result<InventoryPredictionRequest> read_json<InventoryPredictionRequest>(const Json& j) {
  ObjectReader r(j, "InventoryPredictionRequest");
  InventoryPredictionRequest q;
  r.required("predictionStartDate", q.prediction_start_date);
  r.required("predictionEndDate", q.prediction_end_date);
  // Defaulted keys keep the struct's defaults when absent: window days 0, history months 1, saved
  // ids empty.
  r.defaulted("earlyWindowDays", q.early_window_days);
  r.defaulted("lateWindowDays", q.late_window_days);
  r.defaulted("historyMonths", q.history_months);
  r.required("filePaths", q.file_paths);
  r.defaulted("savedDatasetIds", q.saved_dataset_ids);
  r.defaulted("savedSnapshotIds", q.saved_snapshot_ids);
  // When absent this stays `nullopt`, which then reaches the drug master loader.
  r.optional("drugMasterPath", q.drug_master_path);
  r.required("businessDayAdjustment", q.business_day_adjustment);
  r.required("includeAcute", q.include_acute);
  r.required("includePrn", q.include_prn);
  r.required("includeTopicalOnly", q.include_topical_only);
  r.required("businessDays", q.business_days);
  r.required("safetyFactors", q.safety_factors);
  // The three `use_*` flags default to true, so leaving them out turns the corrections and the
  // learning on.
  r.defaulted("useApprovedCorrections", q.use_approved_corrections);
  r.defaulted("useVisitCycleLearning", q.use_visit_cycle_learning);
  r.defaulted("useApprovedSeasonalCorrections", q.use_approved_seasonal_corrections);
  return r.finish(std::move(q));
}

// Static storage keeps the returned span valid after the call. The four entries cover every
// `Confidence` enumerator once.
std::span<const std::pair<Confidence, std::string_view>> json_names(Confidence) {
  static constexpr std::array<std::pair<Confidence, std::string_view>, 4> names{{
      {Confidence::high, "high"},
      {Confidence::medium, "medium"},
      {Confidence::low, "low"},
      {Confidence::exclude_by_default, "exclude_by_default"},
  }};
  return names;
}

// The four entries cover every `PredictionMethod` enumerator once.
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
  // The six entries cover every `MinimumStockBasis` enumerator once.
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

// Only a writer exists for the response; `snapshotId` is written from its optional value, which
// both response builders leave empty.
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
