// The order recommendation's own records: one order line per drug, the
// counts and the answer of one computation, the requests of the order
// commands and the results of the two exports.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/errors.hpp"
#include "prediction/prediction_records.hpp"
#include "orders/order_package.hpp"

namespace tavrel {

// One order line of one drug, made from one prediction row.
struct OrderRecommendationRow {
  // Built by drug_key from the prediction row; it is the key the package overrides and usual
  // packages are looked up by.
  std::string drug_key;
  std::string drug_code;
  std::vector<std::string> yj_codes;
  std::string drug_name;
  std::string unit;
  Confidence confidence = Confidence::high;
  // The prediction's minimum stock quantity.
  double forecast_quantity = 0;
  std::optional<double> current_stock_quantity;  // none when no stock line was usable
  std::optional<std::string> current_stock_unit;
  std::optional<double> current_stock_value;
  // Forecast minus matched stock, never below 0; the whole forecast when the stock is unmatched.
  double required_quantity = 0;
  std::optional<std::uint64_t> recommended_package_count;  // none without a unit-matching selection
  // The package quantity times the package count; set together with the count, and 0.0 when
  // nothing is required.
  std::optional<double> recommended_order_quantity;
  // A copy of the candidate that is marked preferred in package_candidates.
  std::optional<OrderPackageCandidate> selected_package;
  std::vector<OrderPackageCandidate> package_candidates;
  // Copied from the selected package whether or not its unit matches.
  std::optional<std::string> sales_package_unit_code;
  // Forecast, stock and required quantities as one subtraction in two-decimal text.
  std::string formula;
  std::string match_reason;
  std::string calculation_reason;
  std::string warning;  // the row's warnings joined with " / "
  // Shared by all rows of one computation and by its summary.
  std::string generated_at;
  std::string app_version;

  bool operator==(const OrderRecommendationRow&) const = default;
};
// The fields, read and written in this order.
template <class V>
void visit_json_fields(V& v, OrderRecommendationRow& r) {
  v.required("drugKey", r.drug_key);
  v.required("drugCode", r.drug_code);
  // yjCodes may be absent and then reads as an empty list; every other non-optional field is
  // required.
  v.defaulted("yjCodes", r.yj_codes);
  v.required("drugName", r.drug_name);
  v.required("unit", r.unit);
  v.required("confidence", r.confidence);
  v.required("forecastQuantity", r.forecast_quantity);
  v.optional("currentStockQuantity", r.current_stock_quantity);
  v.optional("currentStockUnit", r.current_stock_unit);
  v.optional("currentStockValue", r.current_stock_value);
  v.required("requiredQuantity", r.required_quantity);
  v.optional("recommendedPackageCount", r.recommended_package_count);
  v.optional("recommendedOrderQuantity", r.recommended_order_quantity);
  v.optional("selectedPackage", r.selected_package);
  v.required("packageCandidates", r.package_candidates);
  v.optional("salesPackageUnitCode", r.sales_package_unit_code);
  v.required("formula", r.formula);
  v.required("matchReason", r.match_reason);
  v.required("calculationReason", r.calculation_reason);
  v.required("warning", r.warning);
  v.required("generatedAt", r.generated_at);
  v.required("appVersion", r.app_version);
}

// Counts for one computation; each row belongs to exactly one of order_required_count and
// zero_quantity_count.
struct OrderRecommendationSummary {
  std::string prediction_start_date;
  std::string prediction_end_date;
  std::string stock_snapshot_id;
  std::uint64_t row_count = 0;
  std::uint64_t order_required_count = 0;
  std::uint64_t zero_quantity_count = 0;
  std::uint64_t stock_unmatched_count = 0;
  // Rows with no package master or with no candidate from it.
  std::uint64_t hot_unmatched_count = 0;
  std::uint64_t unit_mismatch_count = 0;
  // Prediction warnings plus one for each row that has a warning.
  std::uint64_t warning_count = 0;
  std::uint64_t error_count = 0;
  std::string generated_at;
  std::string app_version;

  bool operator==(const OrderRecommendationSummary&) const = default;
};
void write_json(JsonWriter& w, const OrderRecommendationSummary& s);

struct OrderRecommendationResponse {
  // Set true exactly when errors is empty.
  bool success = false;
  std::vector<OrderRecommendationRow> rows;
  OrderRecommendationSummary summary;
  std::vector<SafeWarning> warnings;
  std::vector<Error> errors;

  bool operator==(const OrderRecommendationResponse&) const = default;
};
void write_json(JsonWriter& w, const OrderRecommendationResponse& r);

// Drug key to the package key the user chose for this computation.
using PackageOverrides = std::map<std::string, std::string>;

struct OrderRecommendationRequest {
  InventoryPredictionRequest prediction;
  std::string stock_snapshot_id;
  // Looked up before the usual packages; a key not among a row's candidates is ignored.
  PackageOverrides selected_package_overrides;

  bool operator==(const OrderRecommendationRequest&) const = default;
};
template <>
Result<OrderRecommendationRequest> read_json<OrderRecommendationRequest>(const Json& j);

struct OrderRecommendationExportRequest {
  OrderRecommendationRequest recommendation;
  std::string output_dir;
  bool csv_with_bom = false;
  // Places for the CSV's number cells only.
  std::uint8_t decimal_places = 0;
};
template <>
Result<OrderRecommendationExportRequest> read_json<OrderRecommendationExportRequest>(const Json& j);

struct OrderRecommendationPdfSaveRequest {
  std::string output_dir;
  std::vector<std::uint8_t> pdf_bytes;
  // When set, the run must exist, and the saved file name is recorded on it.
  std::optional<std::string> weekly_cockpit_run_id;
};
template <>
Result<OrderRecommendationPdfSaveRequest> read_json<OrderRecommendationPdfSaveRequest>(const Json& j);

struct OrderRecommendationExportResult {
  bool success = false;
  // Set once the file has been written.
  std::optional<std::string> output_csv_path;
  std::uint64_t exported_row_count = 0;
  std::uint64_t warning_count = 0;
  std::uint64_t error_count = 0;
  OrderRecommendationSummary summary;
  std::vector<SafeWarning> warnings;
  std::vector<Error> errors;
};
void write_json(JsonWriter& w, const OrderRecommendationExportResult& r);

struct OrderRecommendationPdfExportResult {
  bool success = false;
  std::optional<std::string> output_pdf_path;
  std::string output_pdf_file_name;
  std::uint64_t byte_count = 0;
  std::string generated_at;
};
void write_json(JsonWriter& w, const OrderRecommendationPdfExportResult& r);

}  // namespace tavrel
