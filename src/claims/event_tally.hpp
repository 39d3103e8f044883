// What the input data-quality check counts of stored events: their months and
// what each lacks. Kept per event beside the merged stored events, so that
// the check adds up a year of them without visiting each event again.
#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "claims/stored_event.hpp"
#include "platform/dates.hpp"

namespace tavrel {

// The first day of the event's month: its dispensing date's, else its claims
// month's (written with or without "-"), else none.
std::optional<Date> event_month(const StoredInventoryEvent& event);

// What the check counts of the events, gathered event by event (or kept,
// for stored events, and added up again).
struct EventTally {
  // What an event lacks.
  static constexpr std::uint8_t kNoQuantity = 1;
  static constexpr std::uint8_t kNoDaysSupply = 2;
  static constexpr std::uint8_t kNotInMaster = 4;
  // The event's month as a count of months (year × 12 + month − 1); none
  // when it has no month.
  static std::optional<std::int32_t> month_of(const StoredInventoryEvent& e);
  static std::uint8_t gaps_of(const StoredInventoryEvent& e);

  void add(const StoredInventoryEvent& e) { add(month_of(e), gaps_of(e)); }
  void add(std::optional<std::int32_t> month, std::uint8_t gaps);

  std::set<long long> months;
  std::uint64_t events = 0;
  std::uint64_t unknown_month = 0;
  std::uint64_t unknown_quantity = 0;
  std::uint64_t unknown_days = 0;
  std::uint64_t unmatched = 0;
};

}  // namespace tavrel
