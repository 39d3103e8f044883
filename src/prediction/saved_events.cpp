#include "prediction/saved_events.hpp"

#include <iterator>
#include <utility>

#include "claims/event_deduplication.hpp"

namespace tavrel {

SavedEvents::SavedEvents(const StoredEventColumns& columns, RowEvent row_event)
    : columns_(&columns), row_event_(std::move(row_event)) {}

SavedEvents::SavedEvents(std::span<const StoredInventoryEvent* const> events) : listed_(events) {}

std::size_t SavedEvents::size() const { return columns_ ? columns_->size() : listed_.size(); }

std::int32_t SavedEvents::history_day(std::size_t row) const {
  if (columns_) return columns_->history_day[row];
  return stored_day_number(event_history_date(*listed_[row]));
}

VisitCycleLearning SavedEvents::learn_visit_cycles(std::vector<InventoryEvent>& fresh,
                                                   std::span<const std::size_t> taken_rows) {
  if (columns_) {
    std::vector<bool> asked(columns_->episode_keys.size(), false);
    for (std::size_t row : taken_rows) asked[columns_->episode[row]] = true;
    return tavrel::learn_visit_cycles(*columns_, fresh, &asked);
  }
  if (listed_.empty()) return tavrel::learn_visit_cycles(StoredEventColumns{}, fresh);
  // Listed events are learned from as events read now, ahead of the fresh
  // ones, which are moved in for the learning and back out after it.
  std::vector<InventoryEvent> all;
  all.reserve(listed_.size() + fresh.size());
  for (const StoredInventoryEvent* stored : listed_) all.push_back(event_without_drug_texts(*stored));
  std::move(fresh.begin(), fresh.end(), std::back_inserter(all));
  VisitCycleLearning learning = tavrel::learn_visit_cycles(StoredEventColumns{}, all);
  const auto fresh_begin = all.begin() + static_cast<std::ptrdiff_t>(listed_.size());
  std::move(fresh_begin, all.end(), fresh.begin());
  all.erase(fresh_begin, all.end());
  listed_events_ = std::move(all);
  return learning;
}

std::vector<InventoryEvent> SavedEvents::take_events(std::span<const std::size_t> rows) {
  std::vector<InventoryEvent> out;
  if (columns_ || listed_events_.empty()) out.reserve(rows.size());
  if (columns_) {
    for (std::size_t row : rows) out.push_back(row_event_(row).to_event());
    return out;
  }
  if (listed_events_.empty()) {
    for (std::size_t row : rows) out.push_back(listed_[row]->to_event());
    return out;
  }
  // Completed where the learning left them, moved forward over the rows
  // not taken (rows ascend, so none is overwritten before it moves).
  out = std::move(listed_events_);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (k != rows[k]) out[k] = std::move(out[rows[k]]);
    add_drug_texts(out[k], *listed_[rows[k]]);
  }
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(rows.size()), out.end());
  return out;
}

}  // namespace tavrel
