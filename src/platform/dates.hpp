// Calendar dates: the "%Y-%m-%d" text form and their JSON reading and writing.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.hpp"

namespace tavrel {

using Date = std::chrono::year_month_day;

// "%Y-%m-%d", the year written with at least four digits.
std::string format_date(Date date);

// Exactly "YYYY-MM-DD" in ASCII digits naming a real calendar date.
std::optional<Date> parse_date(std::string_view text);

// Whole days from `from` to `to` (negative when `to` lies before).
inline long long days_between(Date from, Date to) {
  return (std::chrono::sys_days(to) - std::chrono::sys_days(from)).count();
}

// `date` moved by `days` (negative moves back), or none when the result
// would leave the calendar (years -32767 to 32767).
std::optional<Date> add_days(Date date, long long days);

inline Date month_start(Date date) { return date.year() / date.month() / std::chrono::day{1}; }

// A date is written as its "%Y-%m-%d" text and read only from such a text.
void write_json(JsonWriter& w, const Date& date);
template <>
Result<Date> read_json<Date>(const Json& j);

}  // namespace tavrel
