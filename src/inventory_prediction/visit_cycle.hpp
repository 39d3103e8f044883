// Learning how regularly each patient comes back for the same set of regular
// internal medicines, from the dates of the earlier prescriptions of that set.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "inventory_prediction/inventory_event.hpp"

namespace tavrel {

struct LearnedVisitCycle {
  std::int64_t median_interval_days = 0;
  std::uint8_t early_window_days = 0;  // 0 to 30
  std::uint8_t late_window_days = 0;   // 0 to 30

  bool operator==(const LearnedVisitCycle&) const = default;
};

// By episode key; each learned episode once.
using LearnedCyclesByEpisode = std::unordered_map<EventKey, LearnedVisitCycle, EventKeyHash>;

struct VisitCycleLearning {
  LearnedCyclesByEpisode cycles_by_episode;
  // The largest window days over every patient and drug set that learned a
  // cycle; none when nothing was learned.
  std::optional<std::uint8_t> suggested_early_window_days;
  std::optional<std::uint8_t> suggested_late_window_days;
};

// Reads only dated events with a patient and an episode key; a group of one
// patient and one regular drug set learns from at least three visits on
// distinct dates with at least two gaps of 1 to 180 days.
VisitCycleLearning learn_visit_cycles(const std::vector<InventoryEvent>& events);
// The same over events the caller holds elsewhere (no copy of an event).
VisitCycleLearning learn_visit_cycles(std::span<const InventoryEvent* const> events);

// The element at n div 2 of a sorted copy (the upper middle for even n).
// Expects a non-empty list.
std::int64_t median_i64(const std::vector<std::int64_t>& values);

// The element at (tenths × (n − 1) + 5) div 10 of a sorted copy; tenths from
// 0 to 10. Expects a non-empty list.
std::int64_t percentile(const std::vector<std::int64_t>& values, std::uint64_t tenths);

}  // namespace tavrel
