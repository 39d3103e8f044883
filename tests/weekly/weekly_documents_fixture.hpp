// A data-quality report and forecast-review rows with every kind of value
// they hold, for pinning how a weekly run stores them.
#pragma once

#include "data_quality/data_quality.hpp"
#include "forecast_review/forecast_review.hpp"

namespace tavrel::testing {

// The report has three expected months, one of which is missing. Its three issues cover two
// severities, counts of 1, 2 and 0, and one issue carrying a month list.
inline data_quality::InventoryDataQualityReport full_quality_report() {
  using data_quality::DataQualitySeverity;
  data_quality::InventoryDataQualityReport report;
  report.status = DataQualitySeverity::warning;
  report.expected_months = {"2026-02", "2026-03", "2026-04"};
  report.available_months = {"2026-03", "2026-04"};
  report.issues = {
      {"MISSING_RECEIPT_MONTH", DataQualitySeverity::warning, "この分析には2026年02月分が不足しています。", 1,
       {"2026-02"}},
      {"DUPLICATE_RECEIPT_FILE", DataQualitySeverity::warning, "同じ内容の.cyoファイルが選択されています。", 2, {}},
      {"DRUG_MASTER_NOT_CONFIGURED", DataQualitySeverity::info, "医薬品マスターが未設定です。", 0, {}},
  };
  return report;
}

// The first row fills every field, including a correction proposal and an approved multiplier. The
// second leaves the actual, difference and proposal fields at their defaults.
inline std::vector<forecast_review::ForecastReviewRow> full_review_rows() {
  using namespace forecast_review;
  ForecastReviewRow shortfall;
  shortfall.drug_code = "620000001";
  shortfall.yj_codes = {"1149019F1020", "1149019F1021"};
  shortfall.drug_name = "ロキソ錠60mg";
  shortfall.unit = "錠";
  shortfall.predicted_demand_quantity = 40.5;
  shortfall.minimum_stock_quantity = 12;
  shortfall.actual_dispensed_quantity = 63.25;
  shortfall.difference_quantity = 22.75;
  // 0.1 + 0.2 is not exactly 0.3 as a double, so storing it pins that a double round-trips
  // exactly.
  shortfall.difference_rate = 0.1 + 0.2;
  shortfall.confidence = Confidence::medium;
  shortfall.base_safety_factor = 1.25;
  shortfall.status = ForecastReviewStatus::shortfall_tendency;
  shortfall.state = ForecastReviewState::evaluated;
  shortfall.reason = "実績が予測を上回りました。";
  shortfall.correction_proposal =
      ForecastCorrectionProposal{"620000001", 1.2, 1.25, 1.5, 3, "安全係数を上げる", "high"};
  shortfall.approved_multiplier = 1.1;

  ForecastReviewRow unknown;
  unknown.drug_code = "620000002";
  // Quotes and a tab in the name pin how text is escaped.
  unknown.drug_name = "\"引用\"\t名";
  unknown.unit = "g";
  // A tiny value that prints in exponent form.
  unknown.predicted_demand_quantity = 1e-7;
  unknown.minimum_stock_quantity = 0;
  unknown.confidence = Confidence::exclude_by_default;
  unknown.base_safety_factor = 1.0;
  unknown.status = ForecastReviewStatus::not_evaluable;
  unknown.state = ForecastReviewState::evaluated;
  // An empty reason, as opposed to a missing one.
  unknown.reason = "";
  return {shortfall, unknown};
}

}  // namespace tavrel::testing
