// The minimum quantity of one drug to hold through the ordering period: the
// demand raised by the confidence's safety factor and the drug's approved
// multiplier, plus, when asked, the demand of the longest run of closed days
// that follows a business day, raised to the next whole number.
#pragma once

#include <cstdint>

#include "prediction/prediction_records.hpp"
#include "platform/dates.hpp"

namespace tavrel {

// What the closed days of the period add, worked out once per run: it depends
// on the pharmacy's business days and the period, not on the drug.
struct ClosedDayCalendar {
  bool applies = false;                  // adjustment on and the period not reversed
  std::uint64_t business_day_count = 0;  // days of the period on a marked weekday
  std::uint64_t longest_closed_run = 0;  // at most 10
};

// A closed day is a Saturday, a Sunday or a national holiday, whatever the
// pharmacy's business days say.
bool is_closed_day(Date day);

ClosedDayCalendar closed_day_calendar(bool business_day_adjustment, const BusinessDaysConfig& business_days,
                                      Date first_day, Date last_day);

std::uint64_t minimum_stock_quantity_with_multiplier(Confidence confidence, const SafetyFactors& safety_factors,
                                                     const ClosedDayCalendar& calendar, double demand,
                                                     double multiplier);

// The smallest whole number not below `value`: 0 for negative values and
// NaN, the largest unsigned 64-bit number for values beyond it.
std::uint64_t saturating_ceil(double value);

}  // namespace tavrel
