/*
 * Maps the order recommendation records to and from JSON. Rows, summaries, responses and export
 * results are written through JsonWriter, with each field under a fixed camelCase key. Rows and
 * the three request types are read through an ObjectReader, one field per key, and then built with
 * finish. Row reading also rejects non-finite quantities, so that any row it accepts can be
 * written back out.
 */
#include "order_recommendation/order_records.hpp"

#include <cmath>

namespace tavrel {

namespace {

// A JSON number beyond the range of a double reads as infinity; no quantity
// may be one, or a stored row could never be written again.
void require_finite(ObjectReader& r, std::string_view key, std::optional<double> value) {
  // An absent value passes; only a present, non-finite value records a failure on the reader,
  // which reports it through finish.
  if (value && !std::isfinite(*value)) r.fail("invalid value: `" + std::string(key) + "` is not a finite number");
}

}  // namespace

// The keys and fields here must match those read by read_json<OrderRecommendationRow>, so that a
// written row reads back into the same row.
void write_json(JsonWriter& w, const OrderRecommendationRow& r) {
  w.begin_object();
  write_field(w, "drugKey", r.drug_key);
  write_field(w, "drugCode", r.drug_code);
  write_field(w, "yjCodes", r.yj_codes);
  write_field(w, "drugName", r.drug_name);
  write_field(w, "unit", r.unit);
  write_field(w, "confidence", r.confidence);
  write_field(w, "forecastQuantity", r.forecast_quantity);
  write_field(w, "currentStockQuantity", r.current_stock_quantity);
  write_field(w, "currentStockUnit", r.current_stock_unit);
  write_field(w, "currentStockValue", r.current_stock_value);
  write_field(w, "requiredQuantity", r.required_quantity);
  write_field(w, "recommendedPackageCount", r.recommended_package_count);
  write_field(w, "recommendedOrderQuantity", r.recommended_order_quantity);
  write_field(w, "selectedPackage", r.selected_package);
  write_field(w, "packageCandidates", r.package_candidates);
  write_field(w, "salesPackageUnitCode", r.sales_package_unit_code);
  write_field(w, "formula", r.formula);
  write_field(w, "matchReason", r.match_reason);
  write_field(w, "calculationReason", r.calculation_reason);
  write_field(w, "warning", r.warning);
  write_field(w, "generatedAt", r.generated_at);
  write_field(w, "appVersion", r.app_version);
  w.end_object();
}

template <>
JsonResult<OrderRecommendationRow> read_json<OrderRecommendationRow>(const Json& j) {
  ObjectReader r(j, "OrderRecommendationRow");
  OrderRecommendationRow row;
  r.required("drugKey", row.drug_key);
  r.required("drugCode", row.drug_code);
  r.defaulted("yjCodes", row.yj_codes);
  r.required("drugName", row.drug_name);
  r.required("unit", row.unit);
  r.required("confidence", row.confidence);
  r.required("forecastQuantity", row.forecast_quantity);
  r.optional("currentStockQuantity", row.current_stock_quantity);
  r.optional("currentStockUnit", row.current_stock_unit);
  r.optional("currentStockValue", row.current_stock_value);
  r.required("requiredQuantity", row.required_quantity);
  r.optional("recommendedPackageCount", row.recommended_package_count);
  r.optional("recommendedOrderQuantity", row.recommended_order_quantity);
  r.optional("selectedPackage", row.selected_package);
  r.required("packageCandidates", row.package_candidates);
  r.optional("salesPackageUnitCode", row.sales_package_unit_code);
  r.required("formula", row.formula);
  r.required("matchReason", row.match_reason);
  r.required("calculationReason", row.calculation_reason);
  r.required("warning", row.warning);
  r.required("generatedAt", row.generated_at);
  r.required("appVersion", row.app_version);
  // forecastQuantity and requiredQuantity are required and convert to present optionals, so they
  // are always checked; the optional quantities are checked only when present.
  require_finite(r, "forecastQuantity", row.forecast_quantity);
  require_finite(r, "currentStockQuantity", row.current_stock_quantity);
  require_finite(r, "currentStockValue", row.current_stock_value);
  require_finite(r, "requiredQuantity", row.required_quantity);
  require_finite(r, "recommendedOrderQuantity", row.recommended_order_quantity);
  // The checks come before finish, so any failure they record is on the reader when the result is
  // built.
  return r.finish(std::move(row));
}

// Write-only: no reader for the summary appears among these mappings.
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

// Rows, summary, warnings and errors are nested through write_field, which reaches the row and
// summary writers above.
void write_json(JsonWriter& w, const OrderRecommendationResponse& r) {
  w.begin_object();
  write_field(w, "success", r.success);
  write_field(w, "rows", r.rows);
  write_field(w, "summary", r.summary);
  write_field(w, "warnings", r.warnings);
  write_field(w, "errors", r.errors);
  w.end_object();
}

// The prediction and the snapshot id are required; selectedPackageOverrides is read as defaulted,
// unlike those two.
template <>
JsonResult<OrderRecommendationRequest> read_json<OrderRecommendationRequest>(const Json& j) {
  ObjectReader r(j, "OrderRecommendationRequest");
  OrderRecommendationRequest request;
  r.required("prediction", request.prediction);
  r.required("stockSnapshotId", request.stock_snapshot_id);
  r.defaulted("selectedPackageOverrides", request.selected_package_overrides);
  return r.finish(std::move(request));
}

template <>
JsonResult<OrderRecommendationExportRequest> read_json<OrderRecommendationExportRequest>(const Json& j) {
  ObjectReader r(j, "OrderRecommendationExportRequest");
  OrderRecommendationExportRequest request;
  r.required("recommendation", request.recommendation);
  r.required("outputDir", request.output_dir);
  r.required("csvWithBom", request.csv_with_bom);
  r.required("decimalPlaces", request.decimal_places);
  return r.finish(std::move(request));
}

template <>
JsonResult<OrderRecommendationPdfSaveRequest> read_json<OrderRecommendationPdfSaveRequest>(const Json& j) {
  ObjectReader r(j, "OrderRecommendationPdfSaveRequest");
  OrderRecommendationPdfSaveRequest request;
  r.required("outputDir", request.output_dir);
  r.required("pdfBytes", request.pdf_bytes);
  r.optional("weeklyCockpitRunId", request.weekly_cockpit_run_id);
  return r.finish(std::move(request));
}

// The counts are written as given, next to the summary and the message lists they sit with.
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

// Reports where the PDF went, under which file name, how many bytes were written, and when.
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
