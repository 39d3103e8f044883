/*
 * JSON forms of an export's counts and answer, with camelCase keys. ConversionSummary can be
 * written and read back; on reading every key is required, so a stored summary lacking any one
 * count fails to parse. ConversionResult is only written.
 */
#include "adopted_drugs/export_records.hpp"

namespace tavrel {

void write_json(JsonWriter& w, const ConversionSummary& s) {
  w.begin_object();
  write_field(w, "inputFileCount", s.input_file_count);
  write_field(w, "processedFileCount", s.processed_file_count);
  write_field(w, "totalRecordCount", s.total_record_count);
  write_field(w, "extractedDrugCount", s.extracted_drug_count);
  write_field(w, "exportedDrugCount", s.exported_drug_count);
  write_field(w, "savedSnapshotCount", s.saved_snapshot_count);
  write_field(w, "warningCount", s.warning_count);
  write_field(w, "errorCount", s.error_count);
  write_field(w, "judgementPeriod", s.judgement_period);
  w.end_object();
}

template <>
Result<ConversionSummary> read_json<ConversionSummary>(const Json& j) {
  ObjectReader r(j, "ConversionSummary");
  ConversionSummary s;
  r.required("inputFileCount", s.input_file_count);
  r.required("processedFileCount", s.processed_file_count);
  r.required("totalRecordCount", s.total_record_count);
  r.required("extractedDrugCount", s.extracted_drug_count);
  r.required("exportedDrugCount", s.exported_drug_count);
  r.required("savedSnapshotCount", s.saved_snapshot_count);
  r.required("warningCount", s.warning_count);
  r.required("errorCount", s.error_count);
  r.required("judgementPeriod", s.judgement_period);
  // Returns the summary only if every required key was read; otherwise the reader's error.
  return r.finish(std::move(s));
}

void write_json(JsonWriter& w, const ConversionResult& r) {
  w.begin_object();
  write_field(w, "success", r.success);
  write_field(w, "snapshotId", r.snapshot_id);
  write_field(w, "outputCsvPath", r.output_csv_path);
  write_field(w, "reportPath", r.report_path);
  write_field(w, "exportedDrugCount", r.exported_drug_count);
  write_field(w, "warningCount", r.warning_count);
  write_field(w, "errorCount", r.error_count);
  // The summary is nested as an object, beside the top-level counts.
  write_field(w, "summary", r.summary);
  write_field(w, "warnings", r.warnings);
  write_field(w, "errors", r.errors);
  w.end_object();
}

}  // namespace tavrel
