/*
 * Checks the visit-cycle learning: the median and percentile rules, learning from visit intervals,
 * grouping by patient and regular drug set, which prescriptions give visits, same-day ordering and
 * the learned-cycle map. Events are built as one internal prescription per day offset. The
 * single-list learn_visit_cycles used here is the testing overload, which asserts that the
 * product's learning matches the plain twin before returning it. The cases show the rules: a gap
 * over 180 days is dropped while its later visit stays, a cycle needs three kept visits and two
 * intervals, and the windows are the median's distances to the 10th and 90th percentiles, clamped
 * to 30 days.
 */
#include "prediction/visit_cycle.hpp"

#include <gtest/gtest.h>

#include "prediction/visit_history.hpp"
#include "prediction/prediction_fixtures.hpp"
#include "prediction/visit_cycle_oracle.hpp"

namespace tavrel {
namespace {

using namespace tavrel::testing;

// One internal-drug prescription of `drugs` per day offset from 1 January 2026.
std::vector<InventoryEvent> visits(const std::string& patient, const std::vector<int>& day_offsets,
                                   const std::vector<std::string>& drugs = {"A"}, const std::string& prefix = "E") {
  // Episode keys are the prefix plus 10+i, so the first visit is "E10"; every drug of a visit
  // shares its episode, date and patient.
  std::vector<InventoryEvent> events;
  for (std::size_t i = 0; i < day_offsets.size(); ++i) {
    for (const auto& drug : drugs) {
      events.push_back(internal(drug_line(prefix + std::to_string(10 + i), drug, 28,
                                          *add_days(ymd(2026, 1, 1), day_offsets[i]), patient)));
    }
  }
  return events;
}

TEST(VisitCycle, MedianAndPercentileRules) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> values;
    std::int64_t median, p10, p90;
  };
  // Even counts take the upper middle: 20 30 31 40 gives index 2, which is 31, and two values give
  // the larger, 80; ten values 1 to 10 give median 6, 10th percentile 2 and 90th percentile 9.
  const Case cases[] = {
      {"one value", {28}, 28, 28, 28},
      {"odd count", {30, 10, 20}, 20, 10, 30},
      {"even count takes the upper middle", {40, 20, 31, 30}, 31, 20, 40},
      {"two values", {10, 80}, 80, 10, 80},
      {"ten values", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 6, 2, 9},
  };
  for (const auto& c : cases) {
    const auto copy = c.values;
    EXPECT_EQ(median_i64(c.values), c.median) << c.name;
    EXPECT_EQ(percentile(c.values, 1), c.p10) << c.name;
    EXPECT_EQ(percentile(c.values, 9), c.p90) << c.name;
    // Arguments 0 and 10 give the minimum and the maximum.
    EXPECT_EQ(percentile(c.values, 0), *std::min_element(copy.begin(), copy.end())) << c.name;
    EXPECT_EQ(percentile(c.values, 10), *std::max_element(copy.begin(), copy.end())) << c.name;
    EXPECT_EQ(c.values, copy) << c.name << ": the input is never reordered";
  }
}

TEST(VisitCycle, LearnsFromVisitIntervals) {
  struct Case {
    const char* name;
    std::vector<int> days;
    std::optional<LearnedVisitCycle> expected;
    std::size_t episodes_with_cycle;
  };
  // Traced: 0 20 50 81 121 gives intervals 20 30 31 40, median 31, early 31-20=11 and late
  // 40-31=9; 0 10 90 gives 10 and 80, median 80 and early 70 clamped to 30; in 0 30 300 the
  // 270-day gap is dropped, leaving one interval.
  const Case cases[] = {
      {"steady 28 days", {0, 28, 56, 84}, LearnedVisitCycle{28, 0, 0}, 4},
      {"a long gap leaves one interval", {0, 30, 300}, std::nullopt, 0},
      {"a long gap is dropped, its visits stay", {0, 30, 60, 300}, LearnedVisitCycle{30, 0, 0}, 4},
      {"two visits are not enough", {0, 28}, std::nullopt, 0},
      {"180 days still counts", {0, 180, 360}, LearnedVisitCycle{180, 0, 0}, 3},
      {"181 days does not", {0, 181, 362}, std::nullopt, 0},
      {"20 30 31 40", {0, 20, 50, 81, 121}, LearnedVisitCycle{31, 11, 9}, 5},
      {"10 80: early lowered to 30", {0, 10, 90}, LearnedVisitCycle{80, 30, 0}, 3},
      {"same-day visits count once", {0, 0, 28, 56}, LearnedVisitCycle{28, 0, 0}, 3},
  };
  for (const auto& c : cases) {
    const auto learning = learn_visit_cycles(visits("P", c.days));
    // Episodes with a cycle are the kept visits: a same-day repeat is not kept, so 0 0 28 56 gives
    // three.
    EXPECT_EQ(learning.cycles_by_episode.size(), c.episodes_with_cycle) << c.name;
    if (c.expected) {
      for (const auto& [episode, cycle] : learning.cycles_by_episode) EXPECT_EQ(cycle, *c.expected) << c.name;
      // There is only one group, so the suggested windows are that group's own.
      EXPECT_EQ(learning.suggested_early_window_days, c.expected->early_window_days) << c.name;
      EXPECT_EQ(learning.suggested_late_window_days, c.expected->late_window_days) << c.name;
    } else {
      // Without a cycle the suggestions stay empty rather than zero.
      EXPECT_FALSE(learning.suggested_early_window_days.has_value()) << c.name;
      EXPECT_FALSE(learning.suggested_late_window_days.has_value()) << c.name;
    }
  }
}

TEST(VisitCycle, SameDayVisitKeepsTheSmallerEpisodeKey) {
  auto events = visits("P", {0, 28, 56});
  // E05 falls on 29 January, offset 28 like E11; "E05" sorts first, so it is kept and E11 is the
  // dropped same-day visit, leaving E10, E05 and E12.
  events.push_back(internal(drug_line("E05", "A", 28, ymd(2026, 1, 29), "P")));  // same day as E11, sorts first
  const auto learning = learn_visit_cycles(events);
  EXPECT_TRUE(learning.cycles_by_episode.contains("E05"));
  EXPECT_FALSE(learning.cycles_by_episode.contains("E11"));
  EXPECT_EQ(learning.cycles_by_episode.size(), 3u);
}

TEST(VisitCycle, GroupsByPatientAndRegularDrugSet) {
  // Alternating sets of one patient: two groups, each with a 56-day cycle.
  auto events = visits("P", {0, 56, 112}, {"A"}, "A");
  auto other_set = visits("P", {28, 84, 140}, {"A", "B"}, "B");
  events.insert(events.end(), other_set.begin(), other_set.end());
  // The same drug for another patient learns its own cycle.
  auto other_patient = visits("Q", {0, 14, 28}, {"A"}, "Q");
  events.insert(events.end(), other_patient.begin(), other_patient.end());
  auto learning = learn_visit_cycles(events);
  // Nine episodes, three per group.
  EXPECT_EQ(learning.cycles_by_episode.size(), 9u);
  EXPECT_EQ(learning.cycles_by_episode.at("A10").median_interval_days, 56);
  EXPECT_EQ(learning.cycles_by_episode.at("B12").median_interval_days, 56);
  EXPECT_EQ(learning.cycles_by_episode.at("Q11").median_interval_days, 14);
}

TEST(VisitCycle, AnEpisodeWithItsLinesApartIsOneVisit) {
  // Each prescription of A and B has its two lines apart, with the
  // prescriptions of A alone between them; read as separate visits, the
  // set {A} would hold visits a week apart.
  const auto both = visits("P", {0, 28, 56}, {"A", "B"}, "E");
  const auto alone = visits("P", {7, 35, 63}, {"A"}, "F");
  std::vector<InventoryEvent> events;
  // Even positions of both are the A lines and odd positions the B lines.
  for (std::size_t i = 0; i < both.size(); i += 2) events.push_back(both[i]);
  events.insert(events.end(), alone.begin(), alone.end());
  for (std::size_t i = 1; i < both.size(); i += 2) events.push_back(both[i]);
  const auto learning = learn_visit_cycles(events);
  // The E episodes form {A, B} at 0, 28 and 56, and the F episodes form {A} at 7, 35 and 63; each
  // steps 28 days.
  EXPECT_EQ(learning.cycles_by_episode.size(), 6u);
  for (const auto& [episode, cycle] : learning.cycles_by_episode) {
    EXPECT_EQ(cycle.median_interval_days, 28) << episode;
  }
}

TEST(VisitCycle, EventsHandedOverInAnotherOrderLearnAsInTheirOwn) {
  // A stray line of the first prescription under another patient, last in
  // the learning's order: the visit is still the first line's patient's.
  auto events = visits("P", {0, 28, 56});
  // The stray copies E10's first line under patient Q; placed last, it leaves E10's patient as P,
  // since an episode's first event gives its patient.
  auto stray = events[0];
  stray.patient_key = "Q";
  events.push_back(stray);
  const auto expected = learn_visit_cycles(events);
  EXPECT_EQ(expected.cycles_by_episode.size(), 3u);

  // As they might lie in memory: the stray line first, next to its
  // prescription's own.
  const std::vector<const InventoryEvent*> lying{&events[3], &events[0], &events[1], &events[2]};
  // arrival[i] is lying[i]'s place in the learning's order: the stray goes to 3 and the others to
  // 0 to 2, which rebuilds the events' own order.
  const std::vector<std::uint32_t> arrival{3, 0, 1, 2};
  const auto learning = plain_visit_cycles(lying, arrival);
  ASSERT_EQ(learning.cycles_by_episode.size(), expected.cycles_by_episode.size());
  for (const auto& [episode, cycle] : expected.cycles_by_episode) {
    const auto* found = learning.cycles_by_episode.find(episode);
    ASSERT_NE(found, nullptr) << episode;
    EXPECT_EQ(*found, cycle) << episode;
  }
  EXPECT_EQ(learning.suggested_early_window_days, expected.suggested_early_window_days);
  EXPECT_EQ(learning.suggested_late_window_days, expected.suggested_late_window_days);
}

TEST(VisitCycle, WhichPrescriptionsGiveVisits) {
  // Three prescriptions of X, 28 days apart; the count of episodes with a cycle shows whether they
  // gave visits.
  auto with = [](auto make) {
    std::vector<InventoryEvent> events;
    for (int i = 0; i < 3; ++i) {
      events.push_back(make(drug_line("E" + std::to_string(i), "X", 28, *add_days(ymd(2026, 1, 1), 28 * i))));
    }
    return learn_visit_cycles(events).cycles_by_episode.size();
  };
  // Topical, as-needed and acute prescriptions give no visits; an antibiotic does, even without a
  // days supply; a drug code of spaces or an empty patient key gives none.
  EXPECT_EQ(with([](InventoryEvent e) { return topical(e); }), 0u);
  EXPECT_EQ(with([](InventoryEvent e) { return prn(internal(e)); }), 0u);
  EXPECT_EQ(with([](InventoryEvent e) {
              e = internal(e);
              e.is_acute_candidate = true;
              return e;
            }),
            0u);
  EXPECT_EQ(with([](InventoryEvent e) {
              e = internal(e);
              e.is_antibiotic_candidate = true;
              e.days_supply.reset();  // no days supply needed
              return e;
            }),
            3u);
  EXPECT_EQ(with([](InventoryEvent e) {
              e = internal(e);
              e.drug_code = "  ";
              return e;
            }),
            0u);
  EXPECT_EQ(with([](InventoryEvent e) {
              e = internal(e);
              e.patient_key.clear();
              return e;
            }),
            0u);

  // Nothing dated: nothing learned.
  auto undated = visits("P", {0, 28, 56});
  // With every date dropped there is nothing to learn and no suggestion.
  for (auto& e : undated) e.dispensing_date.reset();
  const auto learning = learn_visit_cycles(undated);
  EXPECT_TRUE(learning.cycles_by_episode.empty());
  EXPECT_FALSE(learning.suggested_early_window_days.has_value());
}

TEST(VisitHistory, OrderSameDateRemovalAndIntervals) {
  struct Visit {
    EventKey episode;
    Date date;
  };
  std::vector<Visit> v{{"b", ymd(2026, 1, 1)},
                       {"a", ymd(2026, 1, 1)},
                       {"c", ymd(2026, 1, 31)},
                       {"d", ymd(2026, 9, 1)},
                       {"e", ymd(2026, 9, 15)}};
  // visit_before orders by date, then by episode key, so "a" precedes "b" on 1 January.
  std::stable_sort(v.begin(), v.end(),
                   [](const Visit& a, const Visit& b) { return visit_before(a.date, a.episode, b.date, b.episode); });
  EXPECT_EQ(v[0].episode, "a");
  VisitIntervals gaps;
  std::vector<EventKey> kept;
  for (const auto& visit : v) {
    // take refuses a visit on the date already taken and drops a gap over 180 days while still
    // keeping its visit: b is refused, and d is kept, but 31 January to 1 September adds no
    // interval.
    if (gaps.take(visit.date)) kept.push_back(visit.episode);
  }
  EXPECT_EQ(kept, (std::vector<EventKey>{"a", "c", "d", "e"}));
  EXPECT_EQ(gaps.intervals(), (std::vector<std::int64_t>{30, 14}));  // 213 days dropped

  // The next group starts afresh.
  gaps.clear();
  EXPECT_TRUE(gaps.take(ymd(2026, 1, 1)));
  EXPECT_TRUE(gaps.intervals().empty());
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

TEST(LearnedCycles, FindsEveryEpisodeAcrossGrowthAndOverwrites) {
  LearnedCyclesByEpisode cycles;
  // Odd numbers give 64 hex digits and even ones "E" plus the number, so both key shapes mix in
  // one map.
  auto key = [](int i) {
    // Digest keys and plain texts alike.
    char text[65];
    std::snprintf(text, sizeof text, i % 2 ? "%064x" : "E%d", i);
    return EventKey(std::string_view(text));
  };
  for (int i = 0; i < 1000; ++i) cycles.insert_or_assign(key(i), LearnedVisitCycle{i, 0, 0});
  // Every third key from 0 is overwritten with a negated median and windows 1 and 2, and the size
  // must stay 1000.
  for (int i = 0; i < 1000; i += 3) cycles.insert_or_assign(key(i), LearnedVisitCycle{-i, 1, 2});
  EXPECT_EQ(cycles.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    const LearnedVisitCycle* found = cycles.find(key(i));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(*found, (i % 3 ? LearnedVisitCycle{i, 0, 0} : LearnedVisitCycle{-i, 1, 2})) << i;
  }
  // Keys never inserted, of both shapes, must miss, and so must any key in an empty map.
  EXPECT_FALSE(cycles.contains(key(1000)));
  EXPECT_FALSE(cycles.contains(key(1001)));
  EXPECT_FALSE(LearnedCyclesByEpisode().contains("E1"));
  // Iteration goes in the order of first insertion.
  EXPECT_EQ(cycles.begin()->first, key(0));
}

}  // namespace
}  // namespace tavrel
