// The processed events of a prediction run: the de-duplicated events of its
// history range. They are held as the run computed them and turned into their
// stored form only where that form is written or asked for, so that a run
// does not hold a second copy of every event.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "claims/inventory_event.hpp"
#include "claims/stored_event.hpp"
#include "platform/json.hpp"

namespace tavrel {

class ProcessedEvents {
 public:
  ProcessedEvents() = default;
  // Keeps the events with a content key, in their order.
  explicit ProcessedEvents(std::vector<InventoryEvent> events);

  std::size_t size() const { return events_.size(); }
  bool empty() const { return events_.empty(); }
  std::span<const InventoryEvent> events() const { return events_; }
  // The stored forms, in order.
  std::vector<StoredInventoryEvent> to_stored() const;

 private:
  std::vector<InventoryEvent> events_;
};

// Written as the list of the events' stored forms.
void write_json(JsonWriter& w, const ProcessedEvents& events);

}  // namespace tavrel
