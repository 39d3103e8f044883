/*
 * Turns dates to and from "YYYY-MM-DD" text, reads and writes them as JSON strings, and moves a
 * date by whole days. format_date has a hand-written path for four-digit years and falls back to
 * snprintf. parse_date accepts only the exact ten-character form and a real calendar date, and
 * read_json relies on it.
 */
#include "platform/dates.hpp"

#include <cstdio>

namespace tavrel {

std::string format_date(Date date) {
  // Digits only: no locale can change this text. Dates are written for every
  // stored event, so the usual ones are written by hand.
  const int year = static_cast<int>(date.year());
  const unsigned month = static_cast<unsigned>(date.month());
  const unsigned day = static_cast<unsigned>(date.day());
  // Within these bounds every field fits its places exactly: a year of 812 is written 0812, a
  // month of 3 is written 03.
  if (year >= 0 && year <= 9999 && month <= 99 && day <= 99) {
    // The dashes at places 4 and 7 are left from this fill.
    std::string out(10, '-');
    out[0] = static_cast<char>('0' + year / 1000);
    out[1] = static_cast<char>('0' + year / 100 % 10);
    out[2] = static_cast<char>('0' + year / 10 % 10);
    out[3] = static_cast<char>('0' + year % 10);
    out[5] = static_cast<char>('0' + month / 10);
    out[6] = static_cast<char>('0' + month % 10);
    out[8] = static_cast<char>('0' + day / 10);
    out[9] = static_cast<char>('0' + day % 10);
    return out;
  }
  // For negative or five-digit years the width grows: a year of -5 prints as -005 and 10000 as
  // 10000.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return buf;
}

std::optional<Date> parse_date(std::string_view text) {
  // The length check also keeps every index below in range. Signs and spaces fail the digit check.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t k = 0; k < lengths[i]; ++k) {
      const char c = text[starts[i] + k];
      if (c < '0' || c > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (c - '0');
    }
  }
  Date date{std::chrono::year{parts[0]}, std::chrono::month{static_cast<unsigned>(parts[1])},
            std::chrono::day{static_cast<unsigned>(parts[2])}};
  // Rejects month 00 or 13 and a day past the month's end; year 0000 is accepted.
  if (!date.ok()) return std::nullopt;
  return date;
}

void write_json(JsonWriter& w, const Date& date) { w.string(format_date(date)); }

template <>
Result<Date> read_json<Date>(const Json& j) {
  if (!j.is_string()) return std::unexpected(invalid_type(j, "a date \"%Y-%m-%d\""));
  const auto& text = j.get_ref<const std::string&>();
  auto date = parse_date(text);
  // Only the beginning of a long text is quoted in the message.
  if (!date) return json_failure("invalid value: string \"" + quoted_beginning(text) + "\", expected a date \"%Y-%m-%d\"");
  return *date;
}

}  // namespace tavrel

namespace tavrel {

std::optional<Date> add_days(Date date, long long days) {
  using namespace std::chrono;
  if (!date.ok()) return std::nullopt;
  // Day counts since the epoch of the first and last dates std::chrono::year allows, computed
  // once.
  static const long long first = sys_days(year::min() / January / 1).time_since_epoch().count();
  static const long long last = sys_days(year::max() / December / 31).time_since_epoch().count();
  long long moved = 0;
  // Guards the sum itself when `days` is near the limits of long long.
  if (__builtin_add_overflow(static_cast<long long>(sys_days(date).time_since_epoch().count()), days, &moved)) {
    return std::nullopt;
  }
  // A result beyond the calendar is refused rather than wrapped.
  if (moved < first || moved > last) return std::nullopt;
  return Date{sys_days{std::chrono::days{moved}}};
}

}  // namespace tavrel
