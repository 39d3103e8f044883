/*
 * Holds a run's processed events, dropping any without a content key. It converts them to their
 * stored form only on demand, either as a vector or written straight into a JSON array.
 */
#include "prediction/processed_events.hpp"

#include <algorithm>

namespace tavrel {

ProcessedEvents::ProcessedEvents(std::vector<InventoryEvent> events) : events_(std::move(events)) {
  std::erase_if(events_, [](const InventoryEvent& e) { return !e.content_key; });
}

std::vector<StoredInventoryEvent> ProcessedEvents::to_stored() const { return stored_events_from(events_); }

void write_json(JsonWriter& w, const ProcessedEvents& events) {
  w.begin_array();
  for (const auto& event : events.events()) write_stored_form(w, event);
  w.end_array();
}

}  // namespace tavrel
