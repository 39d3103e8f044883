/*
 * Builds, checks and advances the ids of stored files, each a prefix followed by a 17-digit UTC
 * stamp. next_store_id reads the stamp back into a time and adds one millisecond, leaving carries
 * across seconds, days and months to std::chrono.
 */
#include "stock_import/store_ids.hpp"

#include <chrono>

namespace tavrel::stock_import {

namespace {

// The caller must ensure pos + width does not exceed the text's length; any non-digit gives none.
std::optional<int> number_at(std::string_view text, std::size_t pos, std::size_t width) {
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

bool is_safe_store_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string store_id_at(std::string_view prefix, SystemTime t) { return std::string(prefix) + format_id_stamp(t); }

std::optional<std::string> next_store_id(std::string_view prefix, std::string_view id) {
  // The stamp is 4 + 2 + 2 + 2 + 2 + 2 + 3 = 17 digits: year, month, day, hour, minute, second and
  // millisecond.
  constexpr std::size_t kStampSize = 17;
  if (!id.starts_with(prefix) || id.size() != prefix.size() + kStampSize) return std::nullopt;
  const std::string_view stamp = id.substr(prefix.size());
  auto year = number_at(stamp, 0, 4), month = number_at(stamp, 4, 2), day = number_at(stamp, 6, 2);
  auto hour = number_at(stamp, 8, 2), minute = number_at(stamp, 10, 2), second = number_at(stamp, 12, 2);
  auto milli = number_at(stamp, 14, 3);
  if (!year || !month || !day || !hour || !minute || !second || !milli) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // date.ok() rejects values such as month 13 or April 31; a second of 60 is accepted.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  // A stamp ending in 235959999 carries over into the next day, giving 000000000.
  const SystemTime t = std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
                       std::chrono::seconds(*second) + std::chrono::milliseconds(*milli + 1);
  return store_id_at(prefix, t);
}

}  // namespace tavrel::stock_import
