#include "prediction/holidays.hpp"

#include <cmath>

namespace tavrel {

namespace {

using namespace std::chrono;

unsigned nth_monday(int y, unsigned m, unsigned n) {
  return static_cast<unsigned>(sys_days{year{y} / month{m} / Monday[n]}.time_since_epoch().count() -
                               sys_days{year{y} / month{m} / 1}.time_since_epoch().count()) +
         1;
}

// The equinox days of the standard formula, valid from 1980 to 2099.
unsigned vernal_equinox_day(int y) {
  return static_cast<unsigned>(std::floor(20.8431 + 0.242194 * (y - 1980) - std::floor((y - 1980) / 4.0)));
}
unsigned autumnal_equinox_day(int y) {
  return static_cast<unsigned>(std::floor(23.2488 + 0.242194 * (y - 1980) - std::floor((y - 1980) / 4.0)));
}

// The holidays the law names, with the changes the law went through since 2000
// (Happy Monday moves, Showa Day, Mountain Day, the Emperor's birthday, and
// the one-off dates of 2019 to 2021).
bool is_named_holiday(year_month_day d) {
  const int y = static_cast<int>(d.year());
  const unsigned m = static_cast<unsigned>(d.month());
  const unsigned day = static_cast<unsigned>(d.day());
  switch (m) {
    case 1:
      return day == 1 || day == nth_monday(y, 1, 2);
    case 2:
      return day == 11 || (y >= 2020 && day == 23);
    case 3:
      return day == vernal_equinox_day(y);
    case 4:
      return day == 29 || (y == 2019 && day == 30);
    case 5:
      if (y == 2019 && (day == 1 || day == 2)) return true;
      return day == 3 || day == 5 || (y >= 2007 && day == 4);
    case 7:
      if (y == 2020) return day == 23 || day == 24;
      if (y == 2021) return day == 22 || day == 23;
      if (y <= 2002) return day == 20;
      return day == nth_monday(y, 7, 3);
    case 8:
      if (y == 2020) return day == 10;
      if (y == 2021) return day == 8;
      return y >= 2016 && day == 11;
    case 9:
      if (day == autumnal_equinox_day(y)) return true;
      return y <= 2002 ? day == 15 : day == nth_monday(y, 9, 3);
    case 10:
      if (y == 2019 && day == 22) return true;
      if (y == 2020 || y == 2021) return false;
      return day == nth_monday(y, 10, 2);
    case 11:
      return day == 3 || day == 23;
    case 12:
      return y <= 2018 && day == 23;
    default:
      return false;
  }
}

bool named(sys_days d) { return is_named_holiday(year_month_day{d}); }

}  // namespace

bool is_japanese_national_holiday(sys_days day) {
  const year_month_day ymd{day};
  const int y = static_cast<int>(ymd.year());
  if (y < 2000 || y > 2099) return false;
  if (named(day)) return true;
  // Substitute holiday: from 2007 the first day after a Sunday holiday that is
  // not a holiday itself; before that only the Monday right after.
  if (y >= 2007) {
    for (sys_days p = day - days{1}; named(p); p -= days{1}) {
      if (weekday{p} == Sunday) return true;
    }
  } else if (weekday{day} == Monday && named(day - days{1})) {
    return true;
  }
  // Citizens' holiday: an ordinary day between two named holidays.
  return weekday{day} != Sunday && named(day - days{1}) && named(day + days{1});
}

}  // namespace tavrel
