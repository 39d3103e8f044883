// The saved events a prediction builds on, behind one reading: the merge of
// the saved datasets as columns (the store index's, see
// stored_event_columns.hpp), whose rows' events are read whole from their
// datasets only when a run takes them, or stored events as they lie (a merge
// already made, or the prediction snapshots' events one after another). A
// run asks the same of either: how many rows, each row's history day, the
// visit-cycle learning over the rows and the fresh events, and the rows it
// keeps, whole.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "claims/inventory_event.hpp"
#include "claims/stored_event.hpp"
#include "prediction/stored_event_columns.hpp"
#include "prediction/visit_cycle.hpp"

namespace tavrel {

class SavedEvents {
 public:
  // A row's stored event, whole.
  using RowEvent = std::function<const StoredInventoryEvent&(std::size_t row)>;

  // No saved events.
  SavedEvents() = default;
  // The merged events as columns, each row's event given by `row_event`
  // when a run takes it; both must outlive the reading.
  SavedEvents(const StoredEventColumns& columns, RowEvent row_event);
  // Stored events as they lie, one row each in their order; they must
  // outlive the reading.
  explicit SavedEvents(std::span<const StoredInventoryEvent* const> events);

  std::size_t size() const;
  // The row's history date (its receipt month's first day, else its
  // dispensing date) as stored_day_number gives it.
  std::int32_t history_day(std::size_t row) const;

  // The visit-cycle learning over every row followed by `fresh` (see
  // learn_visit_cycles). The answer holds at least the cycles of the
  // episodes of `taken_rows` and of the fresh events, the only ones a run
  // looks up. `fresh` is lent and handed back as it was.
  VisitCycleLearning learn_visit_cycles(std::vector<InventoryEvent>& fresh, std::span<const std::size_t> taken_rows);

  // The events of `rows` (ascending, each row once), whole, in that order;
  // asked once.
  std::vector<InventoryEvent> take_events(std::span<const std::size_t> rows);

 private:
  const StoredEventColumns* columns_ = nullptr;
  RowEvent row_event_;
  std::span<const StoredInventoryEvent* const> listed_;
  // The listed events as the learning read them, without their drug texts:
  // a row taken later is completed rather than made again.
  std::vector<InventoryEvent> listed_events_;
};

}  // namespace tavrel
