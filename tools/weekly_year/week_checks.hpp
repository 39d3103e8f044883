// What the weekly-year driver checks of one week's run, worked out again
// from the run's own order lines and from what the driver knows: the stock it
// imported, the earlier runs, the seasonality and the forecast review.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/json.hpp"

namespace tavrel::weekly_year {

struct WeekInputs {
  double threshold = 10000;                         // as the run should record it
  std::set<std::string> previous_keys;              // earlier order candidates
  std::set<std::string> seasonal_codes;             // high-seasonality drug codes
  std::map<std::string, std::uint64_t> stock;       // receipt code -> quantity imported this week
  Json review;                                      // get_forecast_review's answer
};

struct WeekTally {
  std::uint64_t rows = 0, order_now = 0, needs_review = 0, no_action = 0;
  std::uint64_t first_candidates = 0;   // among rows that reached the review rules
  std::uint64_t high_cost = 0, high_cost_at_threshold = 0;
  std::uint64_t shortfalls = 0;         // rows that need an order
  std::uint64_t stock_unmatched = 0, without_package = 0, seasonal = 0;
  std::uint64_t approved = 0, skipped = 0, pending = 0, csv_rows = 0;
  std::uint64_t package_choices = 0;
};

// The estimated order amount as the run must have it: stock value per unit
// times the quantity to order.
std::optional<double> expected_amount(const Json& order);

// Groups, reasons, flags, amounts, initial decisions and counts of a new run.
void check_new_run(const Json& run, const WeekInputs& inputs, WeekTally& tally);

// The run's review summary against the newest evaluated review period.
void check_review_summary(const Json& run, const Json& review);

// The order candidates of a run, for the next week's first-candidate flags.
void add_order_candidates(const Json& run, std::set<std::string>& keys);

// The decisions the driver makes on a run: approve what is ready, approve,
// skip or leave pending what needs review, try to approve a no-action row,
// choose another package for one row and an unknown package for another.
Json plan_decisions(const Json& run);

// The run after the update against the run before and the inputs.
void check_decided_run(const Json& before, const Json& after, const Json& inputs, WeekTally& tally);

// The decisions of a stored run are still the ones answered by the update.
void check_same_decisions(const Json& stored, const Json& decided);

// The weekly CSV holds exactly the approved rows, in row order.
void check_weekly_csv(const Json& run, const std::filesystem::path& csv, std::uint64_t exported, WeekTally& tally);

}  // namespace tavrel::weekly_year
