/*
 * Checks the minimum stock arithmetic. closed_day_calendar works out the period's configured
 * business days and its longest closed run once, and minimum_stock_quantity_with_multiplier
 * combines demand, the confidence's safety factor, a multiplier clamped to 0.8–1.5 and that
 * calendar. saturating_ceil then rounds up. Every case matches ceil(demand × factor × multiplier +
 * demand / business days × longest run).
 */
#include "prediction/stock_calculator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "prediction/prediction_fixtures.hpp"

namespace tavrel {
namespace {

using namespace tavrel::testing;

// Seven flags, Monday first; kNone opens no day at all.
constexpr BusinessDaysConfig kMonToSat{true, true, true, true, true, true, false};
constexpr BusinessDaysConfig kMonToFri{true, true, true, true, true, false, false};
constexpr BusinessDaysConfig kNone{};
constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

TEST(MinimumStock, ClosedDays) {
  struct Case {
    Date day;
    bool closed;
  };
  // is_closed_day ignores business-day settings: Saturday counts as closed even where kMonToSat
  // opens it.
  const Case cases[] = {
      {ymd(2026, 5, 9), true},    // Saturday
      {ymd(2026, 5, 10), true},   // Sunday
      {ymd(2026, 5, 6), true},    // substitute holiday
      {ymd(2026, 9, 22), true},   // citizens' holiday
      {ymd(2026, 5, 7), false},   // Thursday
      {ymd(2026, 12, 31), false},
      {ymd(2027, 1, 1), true},    // New Year's Day of the following year
      {ymd(2027, 5, 3), true},
      {ymd(2027, 1, 4), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_closed_day(c.day), c.closed) << format_date(c.day);
}

TEST(MinimumStock, FactorsClosedDaysAndCeilings) {
  struct Case {
    const char* name;
    Confidence confidence;
    double demand;
    double multiplier;
    bool adjust;
    BusinessDaysConfig days;
    Date first, last;
    SafetyFactors factors;
    std::uint64_t expected;
  };
  const SafetyFactors usual{1.1, 1.25, 1.5};
  // Golden Week: 6 business days and a run of 2, so 60 × 1.1 = 66 plus 60 / 6 × 2 = 20 gives 86;
  // New Year 2027 adds 50 / 5 × 3 = 30 to 55.
  const Date may4 = ymd(2026, 5, 4), may10 = ymd(2026, 5, 10);
  // Silver Week: 1.25 × 1.5 gives 12 × 1.875 = 22.5, plus 12 / 6 × 5 = 10, so 33; the low case
  // lifts 0.5 to 0.8, and 12 × 1.2 + 10 = 24.4 gives 25.
  const Date sep14 = ymd(2026, 9, 14), sep20 = ymd(2026, 9, 20);
  const Case cases[] = {
      {"excluded gives 0", Confidence::exclude_by_default, 100, 1.0, true, kMonToSat, may4, may10, usual, 0},
      {"50 x 1.1 lies above 55", Confidence::high, 50, 1.0, false, kMonToSat, may4, may10, usual, 56},
      {"Golden Week run of 2 after Monday and Friday", Confidence::high, 60, 1.0, true, kMonToSat, may4, may10, usual,
       86},
      {"same without the adjustment", Confidence::high, 60, 1.0, false, kMonToSat, may4, may10, usual, 66},
      {"Silver Week run of 5 through a business Saturday, multiplier lowered to 1.5", Confidence::medium, 12, 2.0,
       true, kMonToSat, sep14, sep20, usual, 33},
      {"0.8 x 1.5 lies above 1.2", Confidence::low, 12, 0.5, true, kMonToSat, sep14, sep20, usual, 25},
      {"New Year 2027: Jan 1 is closed, run of 3 after Dec 31", Confidence::high, 50, 1.0, true, kMonToFri,
       ymd(2026, 12, 28), ymd(2027, 1, 3), usual, 85},
      {"Golden Week 2027: run of 5 after Friday Apr 30", Confidence::high, 10, 1.0, true, kMonToFri,
       ymd(2027, 4, 26), ymd(2027, 5, 2), usual, 21},
      {"a reversed period adds nothing", Confidence::high, 50, 1.0, true, kMonToSat, may10, may4, usual, 56},
      {"no business day adds nothing", Confidence::high, 50, 1.0, true, kNone, may4, may10, usual, 56},
      {"one business day divides by 1", Confidence::high, 10, 1.0, true, kMonToFri, ymd(2026, 5, 8), ymd(2026, 5, 8),
       usual, 31},
      {"multiplier within bounds", Confidence::high, 20, 1.25, false, kNone, may4, may10, usual, 28},
      {"factor 0 adds no closed days", Confidence::high, 60, 1.0, true, kMonToSat, may4, may10, {0, 1, 1}, 0},
      {"negative factor counts as 0", Confidence::medium, 60, 1.0, true, kMonToSat, may4, may10, {1, -2, 1}, 0},
      {"NaN factor counts as 0", Confidence::low, 60, 1.0, true, kMonToSat, may4, may10,
       {1, 1, std::numeric_limits<double>::quiet_NaN()}, 0},
      {"demand 0", Confidence::high, 0, 1.0, true, kMonToSat, may4, may10, usual, 0},
      {"negative demand gives 0", Confidence::high, -5, 1.0, true, kMonToSat, may4, may10, usual, 0},
      {"beyond the unsigned range saturates", Confidence::high, 1e300, 1.0, false, kNone, may4, may10, usual, kMax},
      {"infinite demand saturates", Confidence::high, std::numeric_limits<double>::infinity(), 1.0, false, kNone, may4,
       may10, usual, kMax},
  };
  // A zero, negative or NaN factor gives 0, closed days included; a reversed period or no business
  // day leaves demand × factor × multiplier alone.
  for (const auto& c : cases) {
    auto request = base_request();
    request.business_day_adjustment = c.adjust;
    request.business_days = c.days;
    request.safety_factors = c.factors;
    EXPECT_EQ(minimum_stock_quantity_with_multiplier(
                  c.confidence, request.safety_factors,
                  closed_day_calendar(request.business_day_adjustment, request.business_days, c.first, c.last),
                  c.demand, c.multiplier),
              c.expected)
        << c.name;
  }
}

TEST(MinimumStock, CalendarIsWorkedOutOncePerPeriod) {
  auto request = base_request();
  request.business_day_adjustment = true;
  request.business_days = kMonToSat;
  // 14–19 September are six configured business days; the run of 5 goes from Saturday the 19th
  // through the holidays of the 21st to 23rd, past the period end.
  const auto calendar = closed_day_calendar(request.business_day_adjustment, request.business_days, ymd(2026, 9, 14), ymd(2026, 9, 20));
  EXPECT_TRUE(calendar.applies);
  EXPECT_EQ(calendar.business_day_count, 6u);
  EXPECT_EQ(calendar.longest_closed_run, 5u);

  // The days past the end of the calendar count as open, not as a crash.
  request.business_days = {true, true, true, true, true, true, true};
  // 32767 is the last year std::chrono::year holds, so the day after this period cannot be
  // represented.
  const auto at_the_end = closed_day_calendar(request.business_day_adjustment, request.business_days, ymd(32767, 12, 31), ymd(32767, 12, 31));
  EXPECT_EQ(at_the_end.business_day_count, 1u);
  EXPECT_EQ(at_the_end.longest_closed_run, 0u);

  request.business_day_adjustment = false;
  EXPECT_FALSE(closed_day_calendar(request.business_day_adjustment, request.business_days, ymd(2026, 9, 14), ymd(2026, 9, 20)).applies);
}

TEST(MinimumStock, SaturatingCeiling) {
  struct Case {
    double value;
    std::uint64_t expected;
  };
  // Zero, negatives and NaN give 0; any value above 0 rounds up, so 0.1 gives 1 and the rounding
  // error in 55.00000000000001 gives 56, while exactly 85 stays 85; 2^64 saturates to kMax.
  const Case cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {-0.5, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {0.1, 1},
      {55.00000000000001, 56},
      {85.0, 85},
      {18446744073709549568.0, 18446744073709549568u},  // the largest double below 2^64
      {18446744073709551616.0, kMax},
  };
  for (const auto& c : cases) EXPECT_EQ(saturating_ceil(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace tavrel
