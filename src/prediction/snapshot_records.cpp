/*
 * Writes prediction snapshots, their listing entries and the export and reset answers as JSON, and
 * reads the export request. A snapshot and a SnapshotOfRun share one writer template that differs
 * only in where the processedEvents list comes from, so both produce the same file. The field
 * names written here are the ones visit_json_fields reads back. snapshot_summary makes a listing
 * entry from a snapshot held in memory.
 */
#include "prediction/snapshot_records.hpp"

#include <algorithm>

namespace tavrel {

namespace {

// Events is either the snapshot's own vector or a run's ProcessedEvents; every other field comes
// from s. processedEvents is written last, after all the header fields.
template <class Events>
void write_snapshot(JsonWriter& w, const InventoryPredictionSnapshot& s, const Events& processed_events) {
  w.begin_object();
  write_field(w, "id", s.id);
  write_field(w, "generatedAt", s.generated_at);
  write_field(w, "predictionStartDate", s.prediction_start_date);
  write_field(w, "predictionEndDate", s.prediction_end_date);
  write_field(w, "earlyWindowDays", s.early_window_days);
  write_field(w, "lateWindowDays", s.late_window_days);
  write_field(w, "historyMonths", s.history_months);
  write_field(w, "inputFileCount", s.input_file_count);
  write_field(w, "processedFileCount", s.processed_file_count);
  write_field(w, "exportedDrugCount", s.exported_drug_count);
  write_field(w, "warningCount", s.warning_count);
  write_field(w, "errorCount", s.error_count);
  write_field(w, "outputCsvFileName", s.output_csv_file_name);
  write_field(w, "reportFileName", s.report_file_name);
  write_field(w, "appVersion", s.app_version);
  write_field(w, "rows", s.rows);
  write_field(w, "summary", s.summary);
  write_field(w, "warnings", s.warnings);
  write_field(w, "errors", s.errors);
  write_field(w, "businessDayAdjustment", s.business_day_adjustment);
  write_field(w, "includeAcute", s.include_acute);
  write_field(w, "includePrn", s.include_prn);
  write_field(w, "includeTopicalOnly", s.include_topical_only);
  write_field(w, "safetyFactors", s.safety_factors);
  write_field(w, "processedEventCount", s.processed_event_count);
  write_field(w, "reusableForPrediction", s.reusable_for_prediction);
  write_field(w, "processedEvents", processed_events);
  w.end_object();
}

}  // namespace

void write_json(JsonWriter& w, const InventoryPredictionSnapshot& s) { write_snapshot(w, s, s.processed_events); }

// The run's events stand in for s.snapshot.processed_events, which is not written.
void write_json(JsonWriter& w, const SnapshotOfRun& s) { write_snapshot(w, s.snapshot, s.processed_events); }

// Uses the same names and order as the snapshot's opening fields, plus its event count and reuse
// flag. There are no rows, summary, warnings, errors or events.
void write_json(JsonWriter& w, const InventoryPredictionSnapshotSummary& s) {
  w.begin_object();
  write_field(w, "id", s.id);
  write_field(w, "generatedAt", s.generated_at);
  write_field(w, "predictionStartDate", s.prediction_start_date);
  write_field(w, "predictionEndDate", s.prediction_end_date);
  write_field(w, "earlyWindowDays", s.early_window_days);
  write_field(w, "lateWindowDays", s.late_window_days);
  write_field(w, "historyMonths", s.history_months);
  write_field(w, "inputFileCount", s.input_file_count);
  write_field(w, "processedFileCount", s.processed_file_count);
  write_field(w, "exportedDrugCount", s.exported_drug_count);
  write_field(w, "warningCount", s.warning_count);
  write_field(w, "errorCount", s.error_count);
  write_field(w, "outputCsvFileName", s.output_csv_file_name);
  write_field(w, "reportFileName", s.report_file_name);
  write_field(w, "appVersion", s.app_version);
  write_field(w, "processedEventCount", s.processed_event_count);
  write_field(w, "reusableForPrediction", s.reusable_for_prediction);
  w.end_object();
}

InventoryPredictionSnapshotSummary snapshot_summary(const InventoryPredictionSnapshot& s) {
  InventoryPredictionSnapshotSummary m;
  m.id = s.id;
  m.generated_at = s.generated_at;
  m.prediction_start_date = s.prediction_start_date;
  m.prediction_end_date = s.prediction_end_date;
  m.early_window_days = s.early_window_days;
  m.late_window_days = s.late_window_days;
  m.history_months = s.history_months;
  m.input_file_count = s.input_file_count;
  m.processed_file_count = s.processed_file_count;
  m.exported_drug_count = s.exported_drug_count;
  m.warning_count = s.warning_count;
  m.error_count = s.error_count;
  m.output_csv_file_name = s.output_csv_file_name;
  m.report_file_name = s.report_file_name;
  m.app_version = s.app_version;
  // Takes the larger of the stored count and the list's length. A snapshot holding 120 events with
  // a stored count of 0 lists 120; one whose list is empty keeps its stored count.
  m.processed_event_count =
      std::max<std::uint64_t>(s.processed_event_count, static_cast<std::uint64_t>(s.processed_events.size()));
  // The reuse flag follows only the list in hand, whatever the stored flag says.
  m.reusable_for_prediction = !s.processed_events.empty();
  return m;
}

// prediction, outputDir, csvWithBom and decimalPlaces are read as required and snapshotId as
// optional. finish builds the result from q and whatever the reader recorded.
template <>
Result<InventoryPredictionExportRequest> read_json<InventoryPredictionExportRequest>(const Json& j) {
  ObjectReader r(j, "InventoryPredictionExportRequest");
  InventoryPredictionExportRequest q;
  r.required("prediction", q.prediction);
  r.optional("snapshotId", q.snapshot_id);
  r.required("outputDir", q.output_dir);
  r.required("csvWithBom", q.csv_with_bom);
  r.required("decimalPlaces", q.decimal_places);
  return r.finish(std::move(q));
}

// success and the counts are written as held; nothing here checks them against warnings or errors.
void write_json(JsonWriter& w, const InventoryPredictionExportResult& r) {
  w.begin_object();
  write_field(w, "success", r.success);
  write_field(w, "outputCsvPath", r.output_csv_path);
  write_field(w, "reportPath", r.report_path);
  write_field(w, "exportedDrugCount", r.exported_drug_count);
  write_field(w, "warningCount", r.warning_count);
  write_field(w, "errorCount", r.error_count);
  write_field(w, "summary", r.summary);
  write_field(w, "warnings", r.warnings);
  write_field(w, "errors", r.errors);
  w.end_object();
}

// Writes the three fields the reset command reports, in declaration order.
void write_json(JsonWriter& w, const InventoryPredictionResetResult& r) {
  w.begin_object();
  write_field(w, "success", r.success);
  write_field(w, "deletedSnapshotCount", r.deleted_snapshot_count);
  write_field(w, "secretKeyRegenerated", r.secret_key_regenerated);
  w.end_object();
}

}  // namespace tavrel
