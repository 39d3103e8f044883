/*
 * Chooses one event per identity among repeated readings of the same dispensing, and builds the
 * text that compares event contents. kept_positions keys each candidate by its identity key, or by
 * a fallback identity built on the spot. It sorts the candidates stably by key and keeps the last
 * position of each run. Only when warnings are wanted does it compare each repeat with the one it
 * replaces, counting identical repeats and corrections. The history-date helpers read an event's
 * date from its claims month before its dispensing date, and history_range_positions uses it to
 * filter events by range.
 */
#include "claims/event_deduplication.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "claims/stored_event.hpp"
#include "platform/text.hpp"

namespace tavrel {

namespace {

// An event's stored content key stands for its content; without one, the content is the material
// text scoped by the patient key.
std::string event_content(const InventoryEvent& event) {
  if (event.content_key) return event.content_key->str();
  return deduplication_material(event, event.patient_key.str());
}

// When both events carry content keys they are compared directly, without building either text.
bool same_content(const InventoryEvent& a, const InventoryEvent& b) {
  if (a.content_key && b.content_key) return *a.content_key == *b.content_key;
  return event_content(a) == event_content(b);
}

}  // namespace

namespace {

// Without `warnings` the repeats are not told apart (no content is compared).
std::vector<std::size_t> kept_positions(const std::vector<InventoryEvent>& events,
                                        std::span<const std::size_t> candidates,
                                        std::vector<InventoryWarning>* warnings) {
  // Events without an identity key get theirs built once, here.
  struct Keyed {
    std::uint64_t prefix;
    const EventKey* key;
    std::size_t position;
  };
  // Reserving exactly the number of missing keys means emplace_back never reallocates, so each
  // pointer taken from built.back() stays valid for the sort and the loop below.
  std::vector<EventKey> built;
  std::vector<Keyed> keyed;
  keyed.reserve(candidates.size());
  std::size_t missing = 0;
  for (std::size_t i : candidates) missing += events[i].identity_key ? 0 : 1;
  built.reserve(missing);
  for (std::size_t i : candidates) {
    const auto& event = events[i];
    const EventKey* key = nullptr;
    if (event.identity_key) {
      key = &*event.identity_key;
    } else {
      built.emplace_back(fallback_event_identity(event));
      key = &built.back();
    }
    // The 64-bit prefix is compared first so most orderings are decided without comparing whole
    // keys.
    keyed.push_back(Keyed{key->prefix(), key, i});
  }
  // Within one identity the arrival order stays (positions arrive in
  // ascending order), so the last wins and each newcomer is compared with
  // the one kept before it.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (auto c = *a.key <=> *b.key; c != 0) return c < 0;
    return a.position < b.position;
  });

  std::uint64_t identical = 0;
  std::uint64_t corrections = 0;
  std::vector<std::size_t> kept;
  kept.reserve(keyed.size());
  // Equal keys lie next to each other after the sort. If positions 2, 5 and 9 share one key, 2 is
  // kept, then replaced by 5 and then by 9. The pairs (2,5) and (5,9) are compared, and the run
  // adds two to the repeat counts.
  for (std::size_t j = 0; j < keyed.size(); ++j) {
    if (j > 0 && *keyed[j].key == *keyed[j - 1].key) {
      if (!warnings) {
        // Not counted.
      } else if (same_content(events[keyed[j - 1].position], events[keyed[j].position])) {
        ++identical;
      } else {
        ++corrections;
      }
      kept.back() = keyed[j].position;
    } else {
      kept.push_back(keyed[j].position);
    }
  }

  // Without warnings the loop above counted nothing, so no warning can be added.
  if (!warnings) return kept;
  const auto code = InventoryWarningCode::inventory_duplicate_event_skipped;
  // Each warning carries a count of repeats, not of identities: three readings of one event add
  // two.
  if (identical > 0) {
    warnings->emplace_back(code, "同一患者・同一薬剤・同一調剤日・同一日数・同一数量の重複候補を集計から除外しました。",
                          std::nullopt, identical);
  }
  if (corrections > 0) {
    warnings->emplace_back(code, "週次累積データ内の訂正候補は、後から読み込んだ内容で更新して集計しました。",
                          std::nullopt, corrections);
  }
  return kept;
}

}  // namespace

std::vector<std::size_t> deduplicated_positions(const std::vector<InventoryEvent>& events,
                                                std::span<const std::size_t> candidates,
                                                std::vector<InventoryWarning>& warnings) {
  return kept_positions(events, candidates, &warnings);
}

std::vector<std::size_t> deduplicated_positions(const std::vector<InventoryEvent>& events,
                                                std::span<const std::size_t> candidates) {
  return kept_positions(events, candidates, nullptr);
}

std::string deduplication_material(const InventoryEvent& event, std::string_view scope) {
  std::string material;
  append_deduplication_material(material, event, scope);
  return material;
}

// For example, with claims month "202404", code "620000001", 14 days and quantity 28, this appends
// "scope|202404|<date>|620000001|14|28.000000". The date is written by format_date, and any absent
// value leaves its slot empty between the bars.
void append_deduplication_material(std::string& material, const InventoryEvent& event, std::string_view scope) {
  material += scope;
  material += '|';
  if (event.receipt_month) material += *event.receipt_month;
  material += '|';
  if (event.dispensing_date) material += format_date(*event.dispensing_date);
  material += '|';
  material += event.drug_code;
  material += '|';
  if (event.days_supply) {
    char buf[24];
    const auto written = std::to_chars(buf, buf + sizeof buf, *event.days_supply);
    material.append(buf, written.ptr);
  }
  material += '|';
  if (event.dispensed_quantity) {
    // Fixed notation, six decimals, independent of the process locale. Most
    // quantities are whole numbers, whose digits are those of the integer.
    const double quantity = *event.dispensed_quantity;
    // Whole, non-negative values below 1e15 convert exactly to int64. Their integer digits plus
    // ".000000" match what the fixed six-decimal form would give. Negative zero fails signbit and
    // takes the general path.
    if (!std::signbit(quantity) && quantity < 1e15 &&
        quantity == static_cast<double>(static_cast<std::int64_t>(quantity))) {
      char buf[32];
      const auto written = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(quantity));
      material.append(buf, written.ptr);
      material += ".000000";
      return;
    }
    // The buffer is large enough for the largest double in fixed notation with six decimals. If
    // the conversion still fails, the quantity slot stays empty.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *event.dispensed_quantity, std::chars_format::fixed, 6);
    if (ec == std::errc()) material.append(buf, end);
  }
}

// For example "2024-04" and " 202404 " both give 2024-04-01. "2024-4" has five digits, "202413"
// has month 13 and "2024 04" has an inner space, so all three give none.
std::optional<Date> month_start_from_yyyymm(std::string_view text) {
  // Read for every event, often several times: no allocation.
  int digits[6];
  std::size_t n = 0;
  for (char c : trim_unicode(text)) {
    if (c == '-') continue;
    // A seventh digit is refused before it is stored, so the six-place array is never overrun.
    if (n == 6 || c < '0' || c > '9') return std::nullopt;
    digits[n++] = c - '0';
  }
  if (n != 6) return std::nullopt;
  const int year = ((digits[0] * 10 + digits[1]) * 10 + digits[2]) * 10 + digits[3];
  const unsigned month = static_cast<unsigned>(digits[4] * 10 + digits[5]);
  if (month < 1 || month > 12) return std::nullopt;
  return Date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{1}};
}

namespace {

template <class Event>
std::optional<Date> history_date_of(const Event& event) {
  // A claims month that does not parse falls back to the dispensing date rather than making the
  // date unknown.
  if (event.receipt_month) {
    if (auto start = month_start_from_yyyymm(*event.receipt_month)) return start;
  }
  return event.dispensing_date;
}

}  // namespace

std::optional<Date> event_history_date(const InventoryEvent& event) { return history_date_of(event); }

std::optional<Date> event_history_date(const StoredInventoryEvent& event) { return history_date_of(event); }

HistoryRangePositions history_range_positions(const std::vector<InventoryEvent>& events, Date first_day,
                                              Date last_day) {
  HistoryRangePositions out;
  out.positions.reserve(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    auto date = event_history_date(events[i]);
    // Both bounds are inclusive. An event with no history date is kept rather than counted as
    // excluded.
    if (date && (*date < first_day || *date > last_day)) {
      ++out.excluded_count;
    } else {
      out.positions.push_back(i);
    }
  }
  return out;
}

}  // namespace tavrel
