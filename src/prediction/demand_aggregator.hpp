// Predicted events into one prediction row per drug: the events whose window
// touches the ordering period are summed per drug code, drugs with only
// approved seasonal demand are added, and each drug gets its demand, minimum
// stock, confidence, method, basis, reason and warning text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/approved_corrections.hpp"
#include "records/inventory_errors.hpp"
#include "prediction/prediction_records.hpp"
#include "prediction/refill_predictor.hpp"

namespace tavrel {

struct AggregationResult {
  std::vector<InventoryPredictionRow> rows;  // minimum stock descending, then drug code
  std::vector<InventoryWarning> warnings;    // none or one
  std::uint64_t seasonal_correction_applied_count = 0;
};

AggregationResult aggregate_predictions(const std::vector<PredictedEvent>& events,
                                        const PredictionSettings& settings,
                                        const std::string& generated_at, const std::string& app_version,
                                        const ApprovedMultipliers& multipliers,
                                        const ApprovedSeasonalDemands& seasonal_demands);
// The same over predictions of events held elsewhere.
AggregationResult aggregate_predictions(const std::vector<EventPrediction>& events,
                                        const PredictionSettings& settings,
                                        const std::string& generated_at, const std::string& app_version,
                                        const ApprovedMultipliers& multipliers,
                                        const ApprovedSeasonalDemands& seasonal_demands);

// The recent-usage buffer wins when it exceeds the calculated minimum stock
// under a buffer-based method; else the most frequent event basis, ties to
// the later basis in declaration order; an empty count gives the regular one.
MinimumStockBasis minimum_stock_basis(PredictionMethod method, std::uint64_t calculated_minimum_stock,
                                      std::uint64_t recent_usage_buffer,
                                      const std::map<MinimumStockBasis, std::uint64_t>& basis_counts);

// The key with the largest count, ties to the largest key; none when empty.
std::optional<std::int64_t> mode_highest_on_tie(const std::map<std::int64_t, std::uint64_t>& counts);

// Stable: greater minimum stock first, equal ones by drug code in byte order.
void sort_prediction_rows(std::vector<InventoryPredictionRow>& rows);

}  // namespace tavrel
