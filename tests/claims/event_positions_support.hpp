// The events that production's choices of positions keep, as copies: the
// tests read events, production keeps positions into its own list.
#pragma once

#include <numeric>
#include <span>
#include <vector>

#include "claims/event_deduplication.hpp"

namespace tavrel::testing {

inline std::vector<InventoryEvent> events_at(const std::vector<InventoryEvent>& events,
                                             std::span<const std::size_t> positions) {
  std::vector<InventoryEvent> out;
  out.reserve(positions.size());
  for (std::size_t i : positions) out.push_back(events[i]);
  return out;
}

// The events deduplicated_positions keeps of all `events`, with its warnings.
inline std::vector<InventoryEvent> deduplicated_events(const std::vector<InventoryEvent>& events,
                                                       std::vector<InventoryWarning>& warnings) {
  std::vector<std::size_t> all(events.size());
  std::iota(all.begin(), all.end(), std::size_t{0});
  return events_at(events, deduplicated_positions(events, all, warnings));
}

}  // namespace tavrel::testing
