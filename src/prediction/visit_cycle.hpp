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

struct StoredEventColumns;

// The learning over the saved events (their merge as columns, see
// stored_event_columns.hpp; none for a run without saved events) followed by
// `fresh` (read now), de-duplicated as a prediction de-duplicates its whole
// list: a fresh event replaces the stored one of its identity, the last fresh
// one of an identity wins. Reads only dated events with a patient and an
// episode key; a group of one patient and one regular drug set learns from at
// least three visits on distinct dates with at least two gaps of 1 to 180
// days. With `asked` (one flag per stored episode number), the answer keeps
// the cycles of those episodes and of the fresh events' alone, the only ones
// the caller looks up; every episode still counts for the cycles and the
// suggested windows.
VisitCycleLearning learn_visit_cycles(const StoredEventColumns& saved, const std::vector<InventoryEvent>& fresh,
                                      const std::vector<bool>* asked = nullptr);

// The element at n div 2 of a sorted copy (the upper middle for even n).
// Expects a non-empty list.
std::int64_t median_i64(const std::vector<std::int64_t>& values);

// The element at (tenths × (n − 1) + 5) div 10 of a sorted copy; tenths from
// 0 to 10. Expects a non-empty list.
std::int64_t percentile(const std::vector<std::int64_t>& values, std::uint64_t tenths);

}  // namespace tavrel
