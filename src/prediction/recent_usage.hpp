// How much of each topical drug went out in the 30 days before the ordering
// period, and the part of it a period of this length needs as a floor.
#pragma once

#include <vector>

#include "claims/inventory_event.hpp"

namespace tavrel {

// Sets the recent usage quantity and buffer of every event: topical events of
// a drug dispensed in the window from 30 days before the period's first day
// to the day before get the drug's total and buffer, every other event 0.
// The buffer is the smaller of the busiest two neighbouring days and the
// total prorated to the period's length. When the window would leave the
// calendar every value stays 0.
void apply_recent_topical_usage(std::vector<InventoryEvent>& events, Date period_start, Date period_end);

}  // namespace tavrel
