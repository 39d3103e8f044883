#include "adopted_drugs/export_records.hpp"

namespace tavrel {

void write_json(JsonWriter& w, const ConversionResult& r) {
  w.begin_object();
  write_field(w, "success", r.success);
  write_field(w, "snapshotId", r.snapshot_id);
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

}  // namespace tavrel
