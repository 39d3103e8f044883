// Hand-built order lines and weekly runs for the weekly cockpit tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "orders/order_records.hpp"
#include "platform/json.hpp"
#include "records/app_data.hpp"
#include "weekly/weekly_assembly.hpp"
#include "weekly/weekly_records.hpp"

namespace tavrel::testing {

// Every candidate shares the label, unit, form and hot13 set here; only the key, quantity, unit
// match and sales package unit code vary, and passing std::nullopt for the code gives a candidate
// without one.
inline OrderPackageCandidate package_candidate(std::string key, double quantity, bool unit_matches,
                                               std::optional<std::string> sales_code = "14987123456789") {
  OrderPackageCandidate c;
  c.package_key = std::move(key);
  c.label = "PTP 100錠";
  c.package_quantity = quantity;
  c.package_unit = "錠";
  c.package_form = "PTP";
  c.sales_package_unit_code = std::move(sales_code);
  c.hot13 = "1234567010101";
  c.unit_matches = unit_matches;
  return c;
}

// An order line that reaches the order-now group when its key is known:
// stock matched with a value, a unit-matching package with a bar code.
inline OrderRecommendationRow order_line(std::string drug_key, double required = 30) {
  // The recommended count of 1 and quantity of 100 are set directly to match the 100-tablet
  // selected package, not worked out from required, so a caller passing another required still
  // gets the same recommendation.
  OrderRecommendationRow r;
  r.drug_key = std::move(drug_key);
  r.drug_code = "620000001";
  r.yj_codes = {"1149019F1020"};
  r.drug_name = "ロキソ錠60mg";
  r.unit = "錠";
  r.confidence = Confidence::high;
  r.forecast_quantity = 40;
  r.current_stock_quantity = 10;
  r.current_stock_unit = "錠";
  r.current_stock_value = 100;  // 10 yen a tablet
  r.required_quantity = required;
  auto package = package_candidate("sales:14987123456789", 100, true);
  package.preferred = true;
  // The selected package is copied after preferred is set, so it equals the first candidate; the
  // second is a 500-tablet package with its own code.
  r.package_candidates = {package, package_candidate("sales:14987000000002", 500, true, "14987000000002")};
  r.package_candidates[1].preferred = false;
  r.selected_package = package;
  r.sales_package_unit_code = package.sales_package_unit_code;
  r.recommended_package_count = 1;
  r.recommended_order_quantity = 100;
  r.formula = "f";
  r.match_reason = "m";
  r.calculation_reason = "c";
  r.generated_at = "2026-05-01T09:00:00+00:00";
  r.app_version = "1.2.3";
  return r;
}

inline WeeklyDataQualityReport quality_report(
    data_quality::DataQualitySeverity status = data_quality::DataQualitySeverity::info) {
  // Expected and available months are the same two months, so the report names no missing month;
  // only the status varies.
  WeeklyDataQualityReport report;
  report.status = status;
  report.expected_months = {"2026-03", "2026-04"};
  report.available_months = {"2026-03", "2026-04"};
  return report;
}

inline WeeklyCockpitRunRequest run_request(double threshold = 10000) {
  // A seven-day window with both ends included, three months of history and the given high-cost
  // threshold.
  WeeklyCockpitRunRequest request;
  request.prediction.prediction_start_date = "2026-05-02";
  request.prediction.prediction_end_date = "2026-05-08";
  request.prediction.history_months = 3;
  request.high_cost_order_amount_threshold = threshold;
  return request;
}

// A run of the given order lines built at the given instant.
inline WeeklyCockpitRun weekly_run(std::vector<OrderRecommendationRow> orders, SystemTime at,
                                   const DrugTextSet& previous = {}) {
  OrderRecommendationResponse response;
  response.success = true;
  response.rows = std::move(orders);
  // Besides the orders, previous drug texts and instant, every input is fixed: the default request
  // and report, an empty forecast review and import summary, and a named stock snapshot.
  return build_weekly_cockpit_run(
      run_request(), std::move(response), quality_report(), forecast_review::ForecastReviewResponse{},
      ReceiptImportSummary{}, {}, previous,
      WeeklyStockSnapshotRef{"stock_snapshot_1", "2026-05-01T08:00:00+00:00", std::nullopt}, kAppVersion, at);
}

// Adds ms to one fixed base count of milliseconds, so instants built from different offsets lie
// exactly that far apart.
inline SystemTime at_millis(std::int64_t ms) { return SystemTime(std::chrono::milliseconds(1777600000000 + ms)); }

}  // namespace tavrel::testing
