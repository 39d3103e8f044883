/*
 * Works out the minimum stock of one drug for an ordering period. closed_day_calendar runs once
 * per period: it counts the period's days on the pharmacy's marked weekdays and finds the longest
 * stretch of closed days (weekend or national holiday) directly after one of them, capped at 10.
 * minimum_stock_quantity_with_multiplier then scales the demand by the safety factor times the
 * clamped multiplier, adds that stretch's share of daily demand, and rounds up through
 * saturating_ceil.
 */
#include "prediction/stock_calculator.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "prediction/holidays.hpp"

namespace tavrel {

namespace {

using std::chrono::sys_days;
using std::chrono::weekday;

// c_encoding numbers Sunday 0 through Saturday 6, so the default branch is Saturday.
bool is_business_weekday(const BusinessDaysConfig& days, weekday wd) {
  switch (wd.c_encoding()) {
    case 0:
      return days.sunday;
    case 1:
      return days.monday;
    case 2:
      return days.tuesday;
    case 3:
      return days.wednesday;
    case 4:
      return days.thursday;
    case 5:
      return days.friday;
    default:
      return days.saturday;
  }
}

double safety_factor(Confidence confidence, const SafetyFactors& factors) {
  double s = 0.0;
  switch (confidence) {
    case Confidence::high:
      s = factors.high;
      break;
    case Confidence::medium:
      s = factors.medium;
      break;
    case Confidence::low:
      s = factors.low;
      break;
    // A factor of 0 makes f 0, so an excluded drug's minimum stock comes out 0 whatever its
    // demand.
    case Confidence::exclude_by_default:
      s = 0.0;
      break;
  }
  return s > 0.0 ? s : 0.0;  // negative and NaN count as 0
}

}  // namespace

bool is_closed_day(Date day) {
  const sys_days d{day};
  const weekday wd{d};
  return wd == std::chrono::Saturday || wd == std::chrono::Sunday || is_japanese_national_holiday(d);
}

ClosedDayCalendar closed_day_calendar(bool business_day_adjustment, const BusinessDaysConfig& business_days,
                                      Date first_day, Date last_day) {
  ClosedDayCalendar calendar;
  // With the adjustment off or the period reversed, applies stays false and both counts 0, so
  // nothing is added for closed days.
  if (!business_day_adjustment || first_day > last_day) return calendar;
  calendar.applies = true;
  const long long first = sys_days(first_day).time_since_epoch().count();
  const long long last = sys_days(last_day).time_since_epoch().count();
  // Whether each day from the first to ten days past the last is closed.
  std::vector<bool> closed;
  // Ten extra days let a business day at the period's end look past it; with the run capped at 10,
  // index n - first + 1 + run reaches at most last - first + 10, the final slot.
  closed.reserve(static_cast<std::size_t>(last - first) + 11);
  for (long long n = first; n <= last + 10; ++n) {
    const auto day = add_days(first_day, n - first);  // none past the calendar's end: not closed
    closed.push_back(day && is_closed_day(*day));
  }
  // Only days on a marked weekday count and start a run, but closedness ignores the marks.
  // Example: a Friday followed by a Saturday, a Sunday and an ordinary Monday gives a run of 2.
  for (long long n = first; n <= last; ++n) {
    if (!is_business_weekday(business_days, weekday{sys_days{std::chrono::days{n}}})) continue;
    ++calendar.business_day_count;
    std::uint64_t run = 0;
    while (run < 10 && closed[static_cast<std::size_t>(n - first + 1 + static_cast<long long>(run))]) ++run;
    calendar.longest_closed_run = std::max(calendar.longest_closed_run, run);
  }
  return calendar;
}

std::uint64_t minimum_stock_quantity_with_multiplier(Confidence confidence, const SafetyFactors& safety_factors,
                                                     const ClosedDayCalendar& calendar, double demand,
                                                     double multiplier) {
  const double s = safety_factor(confidence, safety_factors);
  double m = multiplier;
  if (m < 0.8) m = 0.8;
  if (m > 1.5) m = 1.5;
  const double f = m * s;
  double a = 0.0;
  if (f > 0.0 && calendar.applies) {
    // Example: demand 100, factor 1.2, multiplier 1.0, 20 business days, run 2: daily 5, a = 10,
    // result ceil(120 + 10) = 130. A count of 0 or 1 divides by 1.
    const double divisor = calendar.business_day_count > 1 ? static_cast<double>(calendar.business_day_count) : 1.0;
    const double daily = demand / divisor;
    a = daily * static_cast<double>(calendar.longest_closed_run);
  }
  return saturating_ceil(demand * f + a);
}

std::uint64_t saturating_ceil(double value) {
  // The negated test sends NaN to 0 as well as zero and negative values.
  if (!(value > 0.0)) return 0;
  // 2^64 is the first double past the unsigned range.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(std::ceil(value));
}

}  // namespace tavrel
