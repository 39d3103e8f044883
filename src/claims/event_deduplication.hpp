// Counting every dispensing once, and the history range a prediction learns
// from.
//
// A prediction sees events stored earlier and events read now; the same
// dispensing can arrive several times (a file selected again, a month
// re-submitted with corrections). The reading that comes last wins.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/inventory_errors.hpp"
#include "claims/inventory_event.hpp"

namespace tavrel {

// One event per identity (the identity key, else patient, episode, drug code
// and occurrence number joined by "|"), the later event replacing the earlier
// one, chosen on positions without copying an event: of the `candidates`
// (positions into `events`, ascending: the order they arrived) the position
// kept for each identity, ordered by that key's bytes. Appends one warning
// for identical repeats and one for corrections, in that order, when there
// were any.
std::vector<std::size_t> deduplicated_positions(const std::vector<InventoryEvent>& events,
                                                std::span<const std::size_t> candidates,
                                                std::vector<InventoryWarning>& warnings);
// The same choice when the warnings are not wanted: repeats are then not
// told apart, so no content is compared.
std::vector<std::size_t> deduplicated_positions(const std::vector<InventoryEvent>& events,
                                                std::span<const std::size_t> candidates);

// The content of an event as text: scope, receipt month, dispensing date,
// drug code, days supply and quantity (six decimals) joined by "|", each
// empty when absent.
std::string deduplication_material(const InventoryEvent& event, std::string_view scope);
// The same, appended to `out`.
void append_deduplication_material(std::string& out, const InventoryEvent& event, std::string_view scope);

// The first day of a "YYYYMM" month; surrounding white space and every "-"
// are ignored. None for anything else.
std::optional<Date> month_start_from_yyyymm(std::string_view text);

// The first day of the event's receipt month when that parses, else its
// dispensing date, else none.
std::optional<Date> event_history_date(const InventoryEvent& event);
// The same of a stored event, read where it lies.
struct StoredInventoryEvent;
std::optional<Date> event_history_date(const StoredInventoryEvent& event);

// The positions of the events whose history date lies within
// [first_day, last_day] or is unknown, in input order, and how many were left
// out.
struct HistoryRangePositions {
  std::vector<std::size_t> positions;
  std::uint64_t excluded_count = 0;
};
HistoryRangePositions history_range_positions(const std::vector<InventoryEvent>& events, Date first_day, Date last_day);

}  // namespace tavrel
