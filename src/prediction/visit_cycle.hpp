// Learning how regularly each patient comes back for the same set of regular
// internal medicines, from the dates of the earlier prescriptions of that set.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "claims/inventory_event.hpp"

namespace tavrel {

struct LearnedVisitCycle {
  std::int64_t median_interval_days = 0;
  std::uint8_t early_window_days = 0;  // 0 to 30
  std::uint8_t late_window_days = 0;   // 0 to 30

  bool operator==(const LearnedVisitCycle&) const = default;
};

// By episode key; each learned episode once. A flat table: a prediction looks
// up every event's episode, and a node per entry would cost a cache miss more
// on each of them.
class LearnedCyclesByEpisode {
 public:
  using Entry = std::pair<EventKey, LearnedVisitCycle>;

  LearnedCyclesByEpisode() = default;
  LearnedCyclesByEpisode(std::initializer_list<Entry> entries);

  void reserve(std::size_t count);
  void insert_or_assign(const EventKey& episode, const LearnedVisitCycle& cycle);
  // None when the episode learned nothing.
  const LearnedVisitCycle* find(const EventKey& episode) const;
  bool contains(const EventKey& episode) const { return find(episode) != nullptr; }
  // Asks the processor to fetch where the episode would be, ahead of a find.
  void prefetch(const EventKey& episode) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[episode.hash() & (slots_.size() - 1)]);
  }
  // Expects a learned episode.
  const LearnedVisitCycle& at(const EventKey& episode) const { return *find(episode); }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // In the order the episodes were first added.
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  static constexpr std::uint32_t kFree = 0xffffffff;
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t entry = kFree;
  };
  // The slot holding the episode, or the free slot where it belongs.
  std::size_t slot_of(const EventKey& episode, std::uint64_t hash) const;
  void grow(std::size_t slot_count);

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;  // a power of two, at most half used
};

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
// The same with the events taken in another order than the learning's:
// `arrival[i]` is the place of events[i] in the learning's order (distinct
// places). Handing them over as they lie in memory lets the learning read
// each one where it is.
VisitCycleLearning learn_visit_cycles(std::span<const InventoryEvent* const> events,
                                      std::span<const std::uint32_t> arrival);

// The learning from what it takes of each episode, gathered by the caller
// from the dated events with a patient and an episode key: the episode's
// key, the patient key of its first event in the learning's order, its
// earliest dispensing date and the codes of its events in the regular drug
// set (as in_regular_drug_set), as the shared texts of the drug codes
// (repeats allowed). Each episode once, in any order.
struct LearningEpisode {
  const EventKey* episode;
  const EventKey* patient;
  Date earliest;
  std::uint32_t codes_begin;  // into `codes`
  std::uint32_t codes_end;
  // Whether the answer keeps the episode's cycle: an episode nobody looks
  // up still counts for the cycles of the others and the suggested windows.
  bool asked = true;
};
VisitCycleLearning learn_visit_cycles_of_episodes(std::span<const LearningEpisode> episodes,
                                                  std::span<const std::string* const> codes);

// The element at n div 2 of a sorted copy (the upper middle for even n).
// Expects a non-empty list.
std::int64_t median_i64(const std::vector<std::int64_t>& values);

// The element at (tenths × (n − 1) + 5) div 10 of a sorted copy; tenths from
// 0 to 10. Expects a non-empty list.
std::int64_t percentile(const std::vector<std::int64_t>& values, std::uint64_t tenths);

}  // namespace tavrel
