/*
 * Converts the order records to and from JSON. The writers emit camelCase keys in a fixed order
 * for the summary, the response and the two export results; the readers build the three command
 * requests through ObjectReader, which reports missing or wrong fields from finish.
 */
#include "orders/order_records.hpp"

namespace tavrel {

// The summary's counts are written as stored; build_order_recommendations is what keeps them
// consistent with the rows.
void write_json(JsonWriter& w, const OrderRecommendationSummary& s) {
  w.begin_object();
  write_field(w, "predictionStartDate", s.prediction_start_date);
  write_field(w, "predictionEndDate", s.prediction_end_date);
  write_field(w, "stockSnapshotId", s.stock_snapshot_id);
  write_field(w, "rowCount", s.row_count);
  write_field(w, "orderRequiredCount", s.order_required_count);
  write_field(w, "zeroQuantityCount", s.zero_quantity_count);
  write_field(w, "stockUnmatchedCount", s.stock_unmatched_count);
  write_field(w, "hotUnmatchedCount", s.hot_unmatched_count);
  write_field(w, "unitMismatchCount", s.unit_mismatch_count);
  write_field(w, "warningCount", s.warning_count);
  write_field(w, "errorCount", s.error_count);
  write_field(w, "generatedAt", s.generated_at);
  write_field(w, "appVersion", s.app_version);
  w.end_object();
}

void write_json(JsonWriter& w, const OrderRecommendationResponse& r) {
  w.begin_object();
  write_field(w, "success", r.success);
  // Rows and summary are nested through their own write_field overloads.
  write_field(w, "rows", r.rows);
  write_field(w, "summary", r.summary);
  write_field(w, "warnings", r.warnings);
  write_field(w, "errors", r.errors);
  w.end_object();
}

// selectedPackageOverrides may be absent and then reads as an empty map, so only usual packages
// and the fallback choose packages.
template <>
Result<OrderRecommendationRequest> read_json<OrderRecommendationRequest>(const Json& j) {
  ObjectReader r(j, "OrderRecommendationRequest");
  OrderRecommendationRequest request;
  r.required("prediction", request.prediction);
  r.required("stockSnapshotId", request.stock_snapshot_id);
  r.defaulted("selectedPackageOverrides", request.selected_package_overrides);
  return r.finish(std::move(request));
}

template <>
Result<OrderRecommendationExportRequest> read_json<OrderRecommendationExportRequest>(const Json& j) {
  ObjectReader r(j, "OrderRecommendationExportRequest");
  OrderRecommendationExportRequest request;
  r.required("recommendation", request.recommendation);
  r.required("outputDir", request.output_dir);
  r.required("csvWithBom", request.csv_with_bom);
  r.required("decimalPlaces", request.decimal_places);
  return r.finish(std::move(request));
}

template <>
Result<OrderRecommendationPdfSaveRequest> read_json<OrderRecommendationPdfSaveRequest>(const Json& j) {
  ObjectReader r(j, "OrderRecommendationPdfSaveRequest");
  OrderRecommendationPdfSaveRequest request;
  r.required("outputDir", request.output_dir);
  r.required("pdfBytes", request.pdf_bytes);
  r.optional("weeklyCockpitRunId", request.weekly_cockpit_run_id);
  return r.finish(std::move(request));
}

// outputCsvPath is optional in the record, though a successful write always sets it.
void write_json(JsonWriter& w, const OrderRecommendationExportResult& r) {
  w.begin_object();
  write_field(w, "success", r.success);
  write_field(w, "outputCsvPath", r.output_csv_path);
  write_field(w, "exportedRowCount", r.exported_row_count);
  write_field(w, "warningCount", r.warning_count);
  write_field(w, "errorCount", r.error_count);
  write_field(w, "summary", r.summary);
  write_field(w, "warnings", r.warnings);
  write_field(w, "errors", r.errors);
  w.end_object();
}

// byteCount is the size of the bytes received, which are written unchanged.
void write_json(JsonWriter& w, const OrderRecommendationPdfExportResult& r) {
  w.begin_object();
  write_field(w, "success", r.success);
  write_field(w, "outputPdfPath", r.output_pdf_path);
  write_field(w, "outputPdfFileName", r.output_pdf_file_name);
  write_field(w, "byteCount", r.byte_count);
  write_field(w, "generatedAt", r.generated_at);
  w.end_object();
}

}  // namespace tavrel
