/*
 * Works out what the input data-quality check counts for each stored event: its month as a single
 * number and a bit set of missing values. EventTally::add takes these and updates the totals, so
 * saved month and gap values can be added again later without the events themselves.
 */
#include "claims/event_tally.hpp"

#include "platform/text.hpp"

namespace tavrel {

namespace {

// For example April 2024 gives 2024 × 12 + 4 − 1 = 24291, so consecutive months differ by one.
long long month_key(Date date) {
  return static_cast<long long>(static_cast<int>(date.year())) * 12 +
         static_cast<long long>(static_cast<unsigned>(date.month())) - 1;
}

}  // namespace

std::optional<Date> event_month(const StoredInventoryEvent& event) {
  if (event.dispensing_date) return month_start(*event.dispensing_date);
  if (!event.receipt_month) return std::nullopt;
  std::string text;
  for (char c : event.receipt_month->str()) {
    if (c != '-') text.push_back(c);
  }
  if (text.size() != 6) return std::nullopt;
  // The claims month must have exactly six characters once dashes are removed; parse_date then
  // checks the digits and the month.
  return parse_date(text.substr(0, 4) + "-" + text.substr(4, 2) + "-01");
}

std::optional<std::int32_t> EventTally::month_of(const StoredInventoryEvent& e) {
  if (auto m = event_month(e)) return static_cast<std::int32_t>(month_key(*m));
  return std::nullopt;
}

std::uint8_t EventTally::gaps_of(const StoredInventoryEvent& e) {
  std::uint8_t gaps = 0;
  if (!e.dispensed_quantity) gaps |= kNoQuantity;
  if (!e.days_supply) gaps |= kNoDaysSupply;
  if (is_blank(e.drug_code) || is_blank(e.drug_name)) gaps |= kNotInMaster;
  return gaps;
}

void EventTally::add(std::optional<std::int32_t> month, std::uint8_t gaps) {
  ++events;
  if (month) {
    months.insert(*month);
  } else {
    ++unknown_month;
  }
  if (gaps & kNoQuantity) ++unknown_quantity;
  if (gaps & kNoDaysSupply) ++unknown_days;
  // One event can raise several of these counts at once.
  if (gaps & kNotInMaster) ++unmatched;
}

}  // namespace tavrel
