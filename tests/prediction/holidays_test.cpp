/*
 * Checks is_japanese_national_holiday day by day. Whole years are compared with the set found by
 * scanning every day of the year. Single days probe moved holidays, substitute holidays and the
 * edges of the years covered.
 */
#include <gtest/gtest.h>

#include <set>

#include "prediction/holidays.hpp"

namespace tavrel {
namespace {

using namespace std::chrono;

std::set<sys_days> holidays_of(int y) {
  std::set<sys_days> found;
  for (sys_days d = sys_days{year{y} / January / 1}; d <= sys_days{year{y} / December / 31}; d += days{1}) {
    if (is_japanese_national_holiday(d)) found.insert(d);
  }
  return found;
}

std::set<sys_days> dates(int y, std::initializer_list<std::pair<unsigned, unsigned>> md) {
  std::set<sys_days> out;
  for (auto [m, d] : md) out.insert(sys_days{year{y} / month{m} / day{d}});
  return out;
}

// 2026 holds the substitute holiday on 6 May and the citizens' holiday on 22 September between two
// holidays; 2019 holds extra one-off holidays such as 30 April to 2 May and 22 October.
TEST(JapaneseHolidays, WholeYears) {
  EXPECT_EQ(holidays_of(2026), dates(2026, {{1, 1}, {1, 12}, {2, 11}, {2, 23}, {3, 20}, {4, 29}, {5, 3}, {5, 4},
                                            {5, 5}, {5, 6}, {7, 20}, {8, 11}, {9, 21}, {9, 22}, {9, 23},
                                            {10, 12}, {11, 3}, {11, 23}}));
  EXPECT_EQ(holidays_of(2027), dates(2027, {{1, 1}, {1, 11}, {2, 11}, {2, 23}, {3, 21}, {3, 22}, {4, 29}, {5, 3},
                                            {5, 4}, {5, 5}, {7, 19}, {8, 11}, {9, 20}, {9, 23}, {10, 11},
                                            {11, 3}, {11, 23}}));
  EXPECT_EQ(holidays_of(2019), dates(2019, {{1, 1}, {1, 14}, {2, 11}, {3, 21}, {4, 29}, {4, 30}, {5, 1}, {5, 2},
                                            {5, 3}, {5, 4}, {5, 5}, {5, 6}, {7, 15}, {8, 11}, {8, 12}, {9, 16},
                                            {9, 23}, {10, 14}, {10, 22}, {11, 3}, {11, 4}, {11, 23}}));
}

TEST(JapaneseHolidays, SingleDays) {
  struct Case {
    year_month_day day;
    bool holiday;
  };
  // 1999-01-01 and 2100-01-01 are false although they are New Year's Day, while 2099-03-20 is
  // true, so the function answers only within a bounded span of years.
  const Case cases[] = {
      {2020y / July / 24, true},       {2020y / October / 12, false}, {2021y / August / 9, true},
      {2015y / September / 22, true},  {2009y / September / 22, true}, {2032y / September / 21, true},
      {2005y / May / 4, true},         {2006y / January / 2, true},   {2018y / December / 24, true},
      {2099y / March / 20, true},      {1999y / January / 1, false},  {2100y / January / 1, false},
      {2026y / December / 31, false},
  };
  // The date parts are streamed as numbers so that a failure names its day.
  for (const auto& c : cases) EXPECT_EQ(is_japanese_national_holiday(sys_days{c.day}), c.holiday) << static_cast<int>(c.day.year()) << "-" << static_cast<unsigned>(c.day.month()) << "-" << static_cast<unsigned>(c.day.day());
}

}  // namespace
}  // namespace tavrel
