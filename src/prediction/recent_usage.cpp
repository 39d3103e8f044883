/*
 * Measures how much of each topical drug was dispensed in the 30 days before the ordering period
 * and copies it onto that drug's events. Quantities are summed per drug code and day. Each drug
 * then gets a total and a buffer, where the buffer is the busiest pair of consecutive days, capped
 * by the total prorated to the period's length. Every event is reset first, so events that match
 * no drug end at 0.
 */
#include "prediction/recent_usage.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "claims/event_deduplication.hpp"

namespace tavrel {

namespace {

// A month-only event is dated to the first day of its receipt month, so it counts only when that
// day falls inside the window.
std::optional<Date> usage_date(const InventoryEvent& e) {
  if (e.dispensing_date) return e.dispensing_date;
  if (e.receipt_month) return month_start_from_yyyymm(*e.receipt_month);
  return std::nullopt;
}

}  // namespace

void apply_recent_topical_usage(std::vector<InventoryEvent>& events, Date period_start, Date period_end) {
  for (auto& e : events) {
    // The reset comes before any early return, so old values never survive a call that finds
    // nothing.
    e.recent_usage_quantity = 0.0;
    e.recent_usage_buffer = 0.0;
  }
  // For a period starting on day D the window is D-30 to D-1, which is 30 days.
  const auto window_first = add_days(period_start, -30);
  const auto window_last = add_days(period_start, -1);
  if (!window_first || !window_last) return;

  // Drug code to the day's summed quantity, days ascending.
  std::map<std::string, std::map<Date, double>, std::less<>> daily;
  for (const auto& e : events) {
    if (!e.is_topical) continue;
    const auto date = usage_date(e);
    if (!date || *date < *window_first || *date > *window_last) continue;
    // Zero, negative and NaN quantities are skipped, because `!(q > 0.0)` is true for each of
    // them.
    if (!e.dispensed_quantity || !(*e.dispensed_quantity > 0.0) || e.drug_code.empty()) continue;
    daily[e.drug_code][*date] += *e.dispensed_quantity;
  }
  if (daily.empty()) return;

  // The period length is inclusive: a one-day period gives 1.
  const double period_days = static_cast<double>(days_between(period_start, period_end) + 1);
  std::map<std::string, std::pair<double, double>, std::less<>> usage;
  for (const auto& [code, days] : daily) {
    double total = 0.0;
    double peak = 0.0;
    for (auto it = days.begin(); it != days.end(); ++it) {
      total += it->second;
      // A day and the next one; the window's last day has no next day in it.
      auto next = std::next(it);
      // Days separated by a gap count alone, so the peak is a single day unless two dated days are
      // adjacent.
      const bool next_is_following_day = next != days.end() && add_days(it->first, 1) == next->first;
      const double pair = next_is_following_day ? it->second + next->second : it->second;
      peak = std::max(peak, pair);
    }
    // Example: a total of 60 and a 15-day period prorate to 60*15/30 = 30. A peak pair of 12 gives
    // a buffer of 12, while a peak of 40 is capped at 30.
    usage.emplace(code, std::pair{total, std::min(peak, total * period_days / 30.0)});
  }

  for (auto& e : events) {
    // PRN candidates still add to their drug's total above, but they receive no value themselves
    // and keep 0.
    if (!e.is_topical || e.is_prn_candidate) continue;
    if (auto it = usage.find(e.drug_code); it != usage.end()) {
      e.recent_usage_quantity = it->second.first;
      e.recent_usage_buffer = it->second.second;
    }
  }
}

}  // namespace tavrel
