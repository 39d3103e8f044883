/*
 * Removes repeated inventory events by identity key, keeping the event loaded last for each key,
 * and sorts each replacement as either an identical repeat or a correction. The two counts are
 * reported as warnings. The file also builds the text used to compare event content, and chooses
 * the date that places an event inside or outside the history range.
 */
#include "inventory_prediction/event_deduplication.hpp"

#include <charconv>
#include <map>

#include "inventory_prediction/stored_event.hpp"
#include "platform/text.hpp"

namespace tavrel {

namespace {

std::string event_content(const InventoryEvent& event) {
  // A precomputed content key is used as it is; otherwise the comparison text is built with the
  // patient key as its scope.
  if (event.content_key) return *event.content_key;
  return deduplication_material(event, event.patient_key);
}

}  // namespace

std::vector<InventoryEvent> deduplicate_events(std::vector<InventoryEvent> events,
                                               std::vector<InventoryWarning>& warnings) {
  std::map<std::string, InventoryEvent> kept;
  std::uint64_t identical = 0;
  std::uint64_t corrections = 0;
  for (auto& event : events) {
    std::string key = event.identity_key ? *event.identity_key : fallback_event_identity(event);
    // try_emplace creates an empty slot the first time a key is seen. Later events with the same
    // key are compared with the held event and then replace it, so the last one wins: for three
    // events sharing a key, where the second matches the first and the third differs, the result
    // is identical 1, corrections 1, and the third event is kept.
    auto [it, inserted] = kept.try_emplace(std::move(key));
    if (!inserted) {
      if (event_content(it->second) == event_content(event)) {
        ++identical;
      } else {
        ++corrections;
      }
    }
    it->second = std::move(event);
  }
  std::vector<InventoryEvent> result;
  result.reserve(kept.size());
  // The result comes out in the map's key order, not in input order.
  for (auto& [key, event] : kept) result.push_back(std::move(event));

  const auto code = InventoryWarningCode::inventory_duplicate_event_skipped;
  if (identical > 0) {
    warnings.emplace_back(code, "同一患者・同一薬剤・同一調剤日・同一日数・同一数量の重複候補を集計から除外しました。",
                          std::nullopt, identical);
  }
  if (corrections > 0) {
    warnings.emplace_back(code, "週次累積データ内の訂正候補は、後から読み込んだ内容で更新して集計しました。",
                          std::nullopt, corrections);
  }
  return result;
}

// Fields are joined with '|' and absent ones are left empty, so every field keeps its position.
// For example, scope "p" with no receipt month, no dispensing date, drug "X", 14 days and quantity
// 2 gives "p|||X|14|2.000000".
std::string deduplication_material(const InventoryEvent& event, std::string_view scope) {
  std::string material(scope);
  material += '|';
  if (event.receipt_month) material += *event.receipt_month;
  material += '|';
  if (event.dispensing_date) material += format_date(*event.dispensing_date);
  material += '|';
  material += event.drug_code;
  material += '|';
  if (event.days_supply) material += std::to_string(*event.days_supply);
  material += '|';
  if (event.dispensed_quantity) {
    // Fixed notation, six decimals, independent of the process locale.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *event.dispensed_quantity, std::chars_format::fixed, 6);
    if (ec == std::errc()) material.append(buf, end);
  }
  return material;
}

// Hyphens are removed, so both the YYYY-MM and YYYYMM forms are accepted. Exactly six digits with
// a month from 1 to 12 are required, and the day is set to 1.
std::optional<Date> month_start_from_yyyymm(std::string_view text) {
  std::string digits;
  for (char c : trim_unicode(text)) {
    if (c != '-') digits += c;
  }
  if (digits.size() != 6) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const int year = std::stoi(digits.substr(0, 4));
  const unsigned month = static_cast<unsigned>(std::stoi(digits.substr(4, 2)));
  if (month < 1 || month > 12) return std::nullopt;
  return Date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{1}};
}

std::optional<Date> event_history_date(const InventoryEvent& event) {
  if (event.receipt_month) {
    // A receipt month takes precedence; if it cannot be parsed, the dispensing date is used
    // instead.
    if (auto start = month_start_from_yyyymm(*event.receipt_month)) return start;
  }
  return event.dispensing_date;
}

HistoryRangeEvents events_for_history_range(const std::vector<InventoryEvent>& events, Date first_day, Date last_day) {
  HistoryRangeEvents out;
  for (const auto& event : events) {
    auto date = event_history_date(event);
    // Both bounds are inclusive, and an event with no date at all is kept rather than excluded.
    if (date && (*date < first_day || *date > last_day)) {
      ++out.excluded_count;
    } else {
      out.events.push_back(event);
    }
  }
  return out;
}

}  // namespace tavrel
