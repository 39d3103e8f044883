// What a prescription says about each of its drug lines: whether it holds
// only topical drugs, looks like a regular drug set or looks acute, and which
// topical or as-needed drugs ride along with a regular internal medicine and
// so inherit the prescription's typical days supply.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "claims/inventory_event.hpp"

namespace tavrel {

// Sets the episode fields of every event anew from the events that share its
// episode key (an empty key is a key like any other). Order and number of the
// events stay; nothing else changes.
void annotate_episode_flags(std::vector<InventoryEvent>& events);

// The most frequent value, the greatest among equally frequent ones; none for
// an empty list.
std::optional<std::int64_t> mode_highest_on_tie(const std::vector<std::int64_t>& values);

}  // namespace tavrel
