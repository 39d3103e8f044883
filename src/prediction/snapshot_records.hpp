// One stored prediction run, its listing entry, and the small records of the
// export and reset commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/inventory_errors.hpp"
#include "prediction/prediction_records.hpp"
#include "prediction/processed_events.hpp"
#include "claims/stored_event.hpp"
#include "platform/json.hpp"

namespace tavrel {

struct InventoryPredictionSnapshot {
  std::string id;
  std::string generated_at;
  std::string prediction_start_date;
  std::string prediction_end_date;
  std::uint8_t early_window_days = 0;
  std::uint8_t late_window_days = 0;
  std::uint8_t history_months = 0;
  std::uint64_t input_file_count = 0;
  std::uint64_t processed_file_count = 0;
  std::uint64_t exported_drug_count = 0;
  std::uint64_t warning_count = 0;
  std::uint64_t error_count = 0;
  std::optional<std::string> output_csv_file_name;
  std::optional<std::string> report_file_name;
  std::string app_version;
  std::vector<InventoryPredictionRow> rows;
  InventoryPredictionSummary summary;
  std::vector<InventoryWarning> warnings;
  ErrorList<PredictionErrorCodes> errors;
  bool business_day_adjustment = false;
  bool include_acute = false;
  bool include_prn = false;
  bool include_topical_only = false;
  SafetyFactors safety_factors;
  std::uint64_t processed_event_count = 0;
  bool reusable_for_prediction = false;
  std::vector<StoredInventoryEvent> processed_events;

  bool operator==(const InventoryPredictionSnapshot&) const = default;
};
void write_json(JsonWriter& w, const InventoryPredictionSnapshot& s);
// A snapshot whose events are written from a run's processed events instead
// of its own list (which stays empty): the same file as with those events in
// the list.
struct SnapshotOfRun {
  const InventoryPredictionSnapshot& snapshot;
  const ProcessedEvents& processed_events;
};
void write_json(JsonWriter& w, const SnapshotOfRun& s);
// Read only from stored files, strictly and in one pass.
template <class V>
void visit_json_fields(V& v, InventoryPredictionSnapshot& s) {
  v.required("id", s.id);
  v.required("generatedAt", s.generated_at);
  v.required("predictionStartDate", s.prediction_start_date);
  v.required("predictionEndDate", s.prediction_end_date);
  v.required("earlyWindowDays", s.early_window_days);
  v.required("lateWindowDays", s.late_window_days);
  v.required("historyMonths", s.history_months);
  v.required("inputFileCount", s.input_file_count);
  v.required("processedFileCount", s.processed_file_count);
  v.required("exportedDrugCount", s.exported_drug_count);
  v.required("warningCount", s.warning_count);
  v.required("errorCount", s.error_count);
  v.optional("outputCsvFileName", s.output_csv_file_name);
  v.optional("reportFileName", s.report_file_name);
  v.required("appVersion", s.app_version);
  v.required("rows", s.rows);
  v.required("summary", s.summary);
  v.required("warnings", s.warnings);
  v.required("errors", s.errors);
  v.required("businessDayAdjustment", s.business_day_adjustment);
  v.required("includeAcute", s.include_acute);
  v.required("includePrn", s.include_prn);
  v.required("includeTopicalOnly", s.include_topical_only);
  v.required("safetyFactors", s.safety_factors);
  v.defaulted("processedEventCount", s.processed_event_count);
  v.defaulted("reusableForPrediction", s.reusable_for_prediction);
  v.defaulted("processedEvents", s.processed_events);
}

// The listing entry of a snapshot; only written.
struct InventoryPredictionSnapshotSummary {
  std::string id;
  std::string generated_at;
  std::string prediction_start_date;
  std::string prediction_end_date;
  std::uint8_t early_window_days = 0;
  std::uint8_t late_window_days = 0;
  std::uint8_t history_months = 0;
  std::uint64_t input_file_count = 0;
  std::uint64_t processed_file_count = 0;
  std::uint64_t exported_drug_count = 0;
  std::uint64_t warning_count = 0;
  std::uint64_t error_count = 0;
  std::optional<std::string> output_csv_file_name;
  std::optional<std::string> report_file_name;
  std::string app_version;
  std::uint64_t processed_event_count = 0;
  bool reusable_for_prediction = false;

  bool operator==(const InventoryPredictionSnapshotSummary&) const = default;
};
void write_json(JsonWriter& w, const InventoryPredictionSnapshotSummary& s);

// The entry of a listing: the snapshot's own values, except that the event
// count and the reuse flag follow the events the file really holds.
InventoryPredictionSnapshotSummary snapshot_summary(const InventoryPredictionSnapshot& s);

// The argument of the prediction export; only read.
struct InventoryPredictionExportRequest {
  InventoryPredictionRequest prediction;
  std::optional<std::string> snapshot_id;
  std::string output_dir;
  bool csv_with_bom = false;
  std::uint8_t decimal_places = 0;

  bool operator==(const InventoryPredictionExportRequest&) const = default;
};
template <>
Result<InventoryPredictionExportRequest> read_json<InventoryPredictionExportRequest>(const Json& j);

// The answer of the prediction export; only written.
struct InventoryPredictionExportResult {
  bool success = false;
  std::optional<std::string> output_csv_path;
  std::optional<std::string> report_path;
  std::uint64_t exported_drug_count = 0;
  std::uint64_t warning_count = 0;
  std::uint64_t error_count = 0;
  InventoryPredictionSummary summary;
  std::vector<InventoryWarning> warnings;
  std::vector<Error> errors;

  bool operator==(const InventoryPredictionExportResult&) const = default;
};
void write_json(JsonWriter& w, const InventoryPredictionExportResult& r);

// The answer of the prediction reset; only written.
struct InventoryPredictionResetResult {
  bool success = false;
  std::uint64_t deleted_snapshot_count = 0;
  bool secret_key_regenerated = false;

  bool operator==(const InventoryPredictionResetResult&) const = default;
};
void write_json(JsonWriter& w, const InventoryPredictionResetResult& r);

}  // namespace tavrel
