// Sorting the order lines of a weekly update into action groups and putting
// the new run together. Everything comes in as values and the run goes out
// as a value: nothing here reads or writes a file.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "orders/order_records.hpp"
#include "platform/clock.hpp"
#include "weekly/weekly_records.hpp"

namespace tavrel {

using DrugTextSet = std::set<std::string, std::less<>>;

// A row of a saved run that asked for an order: something required and not
// set aside, whatever the pharmacist decided.
bool is_previous_order_candidate(const WeeklyCockpitRow& row);

// The drug keys of every earlier order candidate of the given runs.
DrugTextSet previous_drug_keys(std::span<const WeeklyCockpitRun> runs);

// The stock value per unit at hand times the quantity to order, in yen;
// none without a positive stock quantity and a known, non-negative value.
std::optional<double> estimated_order_amount(const OrderRecommendationRow& row);

// The threshold a run classifies with: the requested one, never below 0.
double classification_threshold(double requested);

WeeklyCockpitRow classify_row(OrderRecommendationRow order, const DrugTextSet& seasonal_codes,
                              const DrugTextSet& previous_keys, const std::string& updated_at, double threshold);

// The newest evaluated review period condensed into the run's counts, and
// a copy of its rows. The review lists its periods newest first.
struct CondensedForecastReview {
  WeeklyCockpitForecastReviewSummary summary;
  std::vector<WeeklyForecastReviewRow> rows;
};
CondensedForecastReview condense_forecast_review(const forecast_review::ForecastReviewResponse& review);

// The entry of the stock snapshot a run was built on.
struct WeeklyStockSnapshotRef {
  std::string id;
  std::string imported_at;
  std::optional<std::string> as_of_date;
};

WeeklyCockpitRun build_weekly_cockpit_run(const WeeklyCockpitRunRequest& request,
                                          OrderRecommendationResponse order_response, WeeklyDataQualityReport quality,
                                          const forecast_review::ForecastReviewResponse& review,
                                          ReceiptImportSummary import_summary,
                                          const DrugTextSet& seasonal_codes, const DrugTextSet& previous_keys,
                                          const WeeklyStockSnapshotRef& snapshot, std::string_view app_version,
                                          SystemTime now);
WeeklyCockpitRun build_weekly_cockpit_run(const WeeklyCockpitRunRequest& request,
                                          OrderRecommendationResponse order_response, WeeklyDataQualityReport quality,
                                          const forecast_review::ForecastReviewResponse& review,
                                          ReceiptImportSummary import_summary,
                                          const DrugTextSet& seasonal_codes, const DrugTextSet& previous_keys,
                                          const WeeklyStockSnapshotRef& snapshot, std::string_view app_version);

}  // namespace tavrel
