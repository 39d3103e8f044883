/*
 * Builds the input data-quality report that comes before a weekly run. Events are counted into an
 * EventTally, the vector and pointer overloads only feeding that tally, and the tally is compared
 * with the history months the run expects. Each finding becomes an issue with a code, a severity
 * and a count, and the report's status is the heaviest severity among them. Months are handled as
 * one number, year times twelve plus month minus one, so stepping back across a year is plain
 * subtraction.
 */
#include "data_quality/data_quality.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include "platform/text.hpp"

namespace tavrel::data_quality {

namespace {

using S = DataQualitySeverity;

// For example, March 2024 becomes 2024*12 + 3 - 1 = 24290, and month_of_key turns 24290 back into
// March 2024.
long long month_key(Date date) {
  return static_cast<long long>(static_cast<int>(date.year())) * 12 +
         static_cast<long long>(static_cast<unsigned>(date.month())) - 1;
}

Date month_of_key(long long key) {
  // Division is floored for negative keys. Key -1 gives year (-1-11)/12 = -1 and month -1 - (-12)
  // + 1 = 12, December, where truncating division would give year 0 and month 0.
  const long long year = key >= 0 ? key / 12 : (key - 11) / 12;
  return Date{std::chrono::year{static_cast<int>(year)},
              std::chrono::month{static_cast<unsigned>(key - year * 12 + 1)}, std::chrono::day{1}};
}

std::string month_text(Date date, const char* format) {
  // snprintf never writes past the buffer; any longer output is cut.
  char buf[48];
  std::snprintf(buf, sizeof buf, format, static_cast<int>(date.year()), static_cast<unsigned>(date.month()));
  return buf;
}

}  // namespace

// The argument only selects this overload; the table maps each severity to its JSON name.
std::span<const std::pair<DataQualitySeverity, std::string_view>> json_names(DataQualitySeverity) {
  static constexpr std::array<std::pair<S, std::string_view>, 3> names{{
      {S::info, "info"},
      {S::warning, "warning"},
      {S::blocking, "blocking"},
  }};
  return names;
}

std::vector<Date> history_months_for(Date start, std::uint8_t history_months) {
  std::vector<Date> months;
  // Any count other than 1, 3 or 6 expects no months, so no month can then be reported missing.
  if (history_months != 1 && history_months != 3 && history_months != 6) return months;
  const long long key = month_key(start);
  // Months are listed oldest first. A start in March 2024 with 3 months gives December 2023,
  // January 2024 and February 2024; the start's own month is never included.
  for (long long back = history_months; back >= 1; --back) months.push_back(month_of_key(key - back));
  return months;
}

DataQualityIssue issue(std::string_view code, DataQualitySeverity severity, std::string message, std::uint64_t count,
                       const std::vector<Date>& months) {
  DataQualityIssue i{std::string(code), severity, std::move(message), count, {}};
  for (const auto& m : months) i.months.push_back(month_text(m, "%04d-%02u"));
  return i;
}

InventoryDataQualityReport analyze_input_quality(const std::vector<StoredInventoryEvent>& events, Date start,
                                                 std::uint8_t history_months, bool drug_master_configured,
                                                 std::uint64_t duplicate_file_count,
                                                 std::uint64_t unreadable_file_count,
                                                 const std::optional<std::string>& pharmacy_mismatch) {
  std::vector<const StoredInventoryEvent*> held;
  held.reserve(events.size());
  // Only pointers are gathered, so the events themselves are not copied.
  for (const auto& e : events) held.push_back(&e);
  return analyze_input_quality(held, start, history_months, drug_master_configured, duplicate_file_count,
                               unreadable_file_count, pharmacy_mismatch);
}

InventoryDataQualityReport analyze_input_quality(std::span<const StoredInventoryEvent* const> events, Date start,
                                                 std::uint8_t history_months, bool drug_master_configured,
                                                 std::uint64_t duplicate_file_count,
                                                 std::uint64_t unreadable_file_count,
                                                 const std::optional<std::string>& pharmacy_mismatch) {
  EventTally tally;
  for (const StoredInventoryEvent* e : events) tally.add(*e);
  return analyze_input_quality(tally, start, history_months, drug_master_configured, duplicate_file_count,
                               unreadable_file_count, pharmacy_mismatch);
}

InventoryDataQualityReport analyze_input_quality(const EventTally& tally, Date start, std::uint8_t history_months,
                                                 bool drug_master_configured, std::uint64_t duplicate_file_count,
                                                 std::uint64_t unreadable_file_count,
                                                 const std::optional<std::string>& pharmacy_mismatch) {
  InventoryDataQualityReport report;
  const auto expected = history_months_for(start, history_months);
  const std::set<long long>& available = tally.months;
  const std::uint64_t unknown_month = tally.unknown_month;
  const std::uint64_t unknown_quantity = tally.unknown_quantity;
  const std::uint64_t unknown_days = tally.unknown_days;
  const std::uint64_t unmatched = tally.unmatched;
  const bool no_events = tally.events == 0;
  std::vector<Date> missing;
  // A month is available when the tally holds its key. Each expected month without one is missing.
  for (const auto& m : expected) {
    if (!available.contains(month_key(m))) missing.push_back(m);
  }

  auto& issues = report.issues;
  // With no events at all, this blocking issue stands alone for them: the unknown-date, quantity,
  // days-supply and unmatched issues below are all skipped.
  if (no_events) {
    issues.push_back(issue("NO_RECEIPT_EVENTS", S::blocking,
                           "レセプトから予測に使える薬剤イベントを確認できません。入力データを確認してください。", 0, {}));
  }
  if (!missing.empty()) {
    std::string names;
    for (const auto& m : missing) {
      if (!names.empty()) names += "、";
      names += month_text(m, "%04d年%02u月分");
    }
    // The count is the number of missing months. Those months appear both in the message and as
    // "%04d-%02u" entries on the issue.
    issues.push_back(issue("MISSING_RECEIPT_MONTH", S::warning, "この分析には" + names + "が不足しています。",
                           missing.size(), missing));
  }
  if (duplicate_file_count > 0) {
    issues.push_back(issue("DUPLICATE_RECEIPT_FILE", S::warning,
                           "同じ内容の.cyoファイルが選択されています。保存済みデータへの二重登録は防ぎますが、入力一覧を確認してください。",
                           duplicate_file_count, {}));
  }
  if (unreadable_file_count > 0) {
    issues.push_back(issue("UNREADABLE_RECEIPT_FILE", S::blocking,
                           "読み取れない.cyoファイルがあります。該当ファイルを除外するか形式を確認してください。",
                           unreadable_file_count, {}));
  }
  // The mismatch text comes from the caller and is used as the message unchanged, with blocking
  // severity.
  if (pharmacy_mismatch) issues.push_back(issue("PHARMACY_DATA_MISMATCH", S::blocking, *pharmacy_mismatch, 0, {}));
  if (!no_events && unknown_month > 0) {
    issues.push_back(issue("UNKNOWN_DISPENSING_DATE", S::warning,
                           "調剤日・レセプト月が不明な薬剤があります。来局予測には使いません。", unknown_month, {}));
  }
  if (!no_events && unknown_quantity > 0) {
    issues.push_back(issue("UNKNOWN_DISPENSED_QUANTITY", S::warning,
                           "数量が不明な薬剤があります。予測需要は0として扱われます。", unknown_quantity, {}));
  }
  if (!no_events && unknown_days > 0) {
    issues.push_back(issue("UNKNOWN_DAYS_SUPPLY", S::warning,
                           "処方日数が不明な薬剤があります。処方日数ベースの来局予測には使いません。", unknown_days, {}));
  }
  // This issue is raised whether or not there are events.
  if (!drug_master_configured) {
    issues.push_back(issue("DRUG_MASTER_NOT_CONFIGURED", S::warning,
                           "医薬品マスターが未設定です。薬剤名、単位、YJ/個別医薬品コードの照合精度が下がります。", 0, {}));
  }
  if (!no_events && unmatched > 0) {
    issues.push_back(issue("DRUG_MASTER_NOT_FOUND", S::warning,
                           "医薬品マスターで照合できない薬剤があります。コードと医薬品マスターを確認してください。",
                           unmatched, {}));
  }

  report.status = S::info;
  // Starting from info, the status becomes the heaviest issue severity. It is blocking if any
  // issue blocks, and info when there are no issues.
  for (const auto& i : issues) report.status = std::max(report.status, i.severity);
  for (const auto& m : expected) report.expected_months.push_back(month_text(m, "%04d-%02u"));
  // Available months come from the tally's set, so they are ascending and free of duplicates. They
  // may include months outside the expected ones.
  for (long long key : available) report.available_months.push_back(month_text(month_of_key(key), "%04d-%02u"));
  return report;
}

}  // namespace tavrel::data_quality
