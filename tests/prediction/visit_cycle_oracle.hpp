// A plain twin of the visit-cycle learning, for the tests: episodes and
// groups in ordered maps of their texts, no numbering, no prefetching. The
// product's learning is checked against it.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "claims/event_deduplication.hpp"
#include "claims/inventory_event.hpp"
#include "prediction/stored_event_columns.hpp"
#include "prediction/visit_cycle.hpp"
#include "prediction/visit_history.hpp"

namespace tavrel::testing {

// The learning over events in the learning's order (already de-duplicated):
// an episode's first event gives its patient.
inline VisitCycleLearning plain_visit_cycles(std::span<const InventoryEvent* const> events) {
  struct Episode {
    const InventoryEvent* first;
    Date earliest;
    std::set<std::string> codes;
  };
  std::map<EventKey, Episode> episodes;
  for (const InventoryEvent* e : events) {
    if (!e->dispensing_date || e->patient_key.empty() || e->episode_key.empty()) continue;
    auto [it, added] = episodes.try_emplace(e->episode_key, Episode{e, *e->dispensing_date, {}});
    it->second.earliest = std::min(it->second.earliest, *e->dispensing_date);
    if (in_regular_drug_set(*e)) it->second.codes.insert(e->drug_code.str());
  }
  struct Visit {
    Date date;
    EventKey episode;
  };
  std::map<std::string, std::vector<Visit>> groups;  // by patient key + "|" + drug-set key
  for (const auto& [key, episode] : episodes) {
    if (episode.codes.empty()) continue;
    std::string group;
    EventKey::TextBuffer buffer;
    group += episode.first->patient_key.text(buffer);
    std::string set;
    for (const auto& code : episode.codes) set += (set.empty() ? "" : "|") + code;
    groups[group + "|" + set].push_back(Visit{episode.earliest, key});
  }
  VisitCycleLearning learning;
  for (auto& [group, visits] : groups) {
    std::sort(visits.begin(), visits.end(),
              [](const Visit& a, const Visit& b) { return visit_before(a.date, a.episode, b.date, b.episode); });
    VisitIntervals gaps;
    std::vector<const Visit*> kept;
    for (const auto& v : visits) {
      if (gaps.take(v.date)) kept.push_back(&v);
    }
    if (kept.size() < 3 || gaps.intervals().size() < 2) continue;
    const std::int64_t median = median_i64(gaps.intervals());
    auto window = [](std::int64_t d) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(d, 0, 30)); };
    const LearnedVisitCycle cycle{median, window(median - percentile(gaps.intervals(), 1)),
                                  window(percentile(gaps.intervals(), 9) - median)};
    for (const Visit* v : kept) learning.cycles_by_episode.insert_or_assign(v->episode, cycle);
    learning.suggested_early_window_days =
        std::max(learning.suggested_early_window_days.value_or(0), cycle.early_window_days);
    learning.suggested_late_window_days =
        std::max(learning.suggested_late_window_days.value_or(0), cycle.late_window_days);
  }
  return learning;
}

// The same with the events taken in another order: `arrival[i]` is the
// place of events[i] in the learning's order.
inline VisitCycleLearning plain_visit_cycles(std::span<const InventoryEvent* const> events,
                                             std::span<const std::uint32_t> arrival) {
  std::vector<const InventoryEvent*> ordered(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) ordered[arrival[i]] = events[i];
  return plain_visit_cycles(ordered);
}

// The twin over a whole list as a prediction learns from it: de-duplicated
// first, in the de-duplication's order.
inline VisitCycleLearning plain_visit_cycles(const std::vector<InventoryEvent>& events) {
  std::vector<std::size_t> all(events.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::vector<const InventoryEvent*> distinct;
  for (std::size_t i : deduplicated_positions(events, all)) distinct.push_back(&events[i]);
  return plain_visit_cycles(distinct);
}

inline void expect_same_learning(const VisitCycleLearning& got, const VisitCycleLearning& expected) {
  EXPECT_EQ(got.suggested_early_window_days, expected.suggested_early_window_days);
  EXPECT_EQ(got.suggested_late_window_days, expected.suggested_late_window_days);
  ASSERT_EQ(got.cycles_by_episode.size(), expected.cycles_by_episode.size());
  // The same episodes in the same order, each with the same cycle.
  auto g = got.cycles_by_episode.begin();
  for (const auto& [episode, cycle] : expected.cycles_by_episode) {
    EXPECT_EQ(g->first, episode);
    EXPECT_EQ(g->second, cycle) << episode;
    ++g;
  }
}

// The product's learning over events read now and no saved ones, checked
// against the twin.
inline VisitCycleLearning learn_visit_cycles(const std::vector<InventoryEvent>& events) {
  VisitCycleLearning learning = tavrel::learn_visit_cycles(StoredEventColumns{}, events);
  expect_same_learning(learning, plain_visit_cycles(events));
  return learning;
}

}  // namespace tavrel::testing
