#include "prediction/episode.hpp"

#include <gtest/gtest.h>

#include "prediction/prediction_fixtures.hpp"

namespace tavrel {
namespace {

using namespace tavrel::testing;

TEST(EpisodeFlags, ModeTakesTheHighestOnTie) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> values;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"empty", {}, std::nullopt},
      {"single", {7}, 7},
      {"tie goes to the greater", {28, 28, 14, 14}, 28},
      {"tie in other order", {14, 28, 14, 28}, 28},
      {"most frequent wins", {28, 14, 14, 7}, 14},
      {"negative values", {-3, -3, -5}, -3},
  };
  for (const auto& c : cases) EXPECT_EQ(mode_highest_on_tie(c.values), c.expected) << c.name;
}

struct Flags {
  bool topical_only_episode, regular_set_candidate, episode_has_chronic, regular_set_companion, topical_or_prn_only,
      acute_episode;
  std::optional<std::int64_t> inherited;
  bool operator==(const Flags&) const = default;
};
Flags flags_of(const InventoryEvent& e) {
  return {e.topical_only_episode, e.regular_set_candidate, e.episode_has_chronic, e.regular_set_companion,
          e.topical_or_prn_only,  e.acute_episode,         e.inherited_days_supply};
}
std::ostream& operator<<(std::ostream& os, const Flags& f) {
  return os << f.topical_only_episode << f.regular_set_candidate << f.episode_has_chronic << f.regular_set_companion
            << f.topical_or_prn_only << f.acute_episode << " inherited=" << f.inherited.value_or(-1);
}

TEST(EpisodeFlags, EpisodesAreSummarisedAndEveryEventMarked) {
  auto acute_internal = internal(drug_line("E5", "abx", 5));
  acute_internal.is_antibiotic_candidate = true;
  auto prn_with_acute = prn(internal(drug_line("E6", "cold", 5)));
  prn_with_acute.is_cold_medicine_candidate = true;
  std::vector<InventoryEvent> events{
      // E1: chronic days 28, 28, 14, 14 and a topical companion: typical 28.
      chronic(drug_line("E1", "a", 28)), chronic(drug_line("E1", "b", 28)), chronic(drug_line("E1", "c", 14)),
      chronic(drug_line("E1", "d", 14)), topical(drug_line("E1", "t", std::nullopt)),
      // E2: one chronic line alone for 28 days: not a regular set.
      chronic(drug_line("E2", "a", 28)),
      // E3: one as-needed line for 3 days: acute; E4 the same without days: not.
      prn(drug_line("E3", "p", 3)), prn(drug_line("E4", "p", std::nullopt)),
      // E5: an internal antibiotic makes the episode acute; E6: an as-needed
      // cold medicine does not by itself, but its short days do.
      acute_internal, prn_with_acute,
      // E7: topical only.
      topical(drug_line("E7", "t1", 14)), topical(drug_line("E7", "t2", 28)),
      // E8: a regular internal medicine without chronic mark: the companion
      // inherits the internal days supply; the as-needed internal line's days
      // do not count.
      internal(drug_line("E8", "i", 14)), prn(internal(drug_line("E8", "pi", 30))), topical(drug_line("E8", "t", 5)),
      // Empty episode key is one episode like any other.
      topical(drug_line("", "x", 7)), topical(drug_line("", "y", 7)),
  };
  const auto before = events;
  annotate_episode_flags(events);
  ASSERT_EQ(events.size(), before.size());

  const std::optional<std::int64_t> none;
  const Flags expected[] = {
      {false, true, true, false, false, false, none},   // E1 a
      {false, true, true, false, false, false, none},   // E1 b
      {false, true, true, false, false, false, none},   // E1 c
      {false, true, true, false, false, false, none},   // E1 d
      {false, true, true, true, false, false, 28},      // E1 topical companion
      {false, false, true, false, false, false, none},  // E2
      {false, false, false, false, true, true, none},   // E3
      {false, false, false, false, true, false, none},  // E4
      {false, false, false, false, false, true, none},  // E5
      {false, false, false, false, true, true, none},   // E6
      {true, false, false, false, true, false, none},   // E7 t1
      {true, false, false, false, true, false, none},   // E7 t2
      {false, false, false, false, false, false, none},  // E8 i
      {false, false, false, true, false, false, 14},    // E8 as-needed internal
      {false, false, false, true, false, false, 14},    // E8 topical
      {true, false, false, false, true, true, none},    // "" x
      {true, false, false, false, true, true, none},    // "" y
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(flags_of(events[i]), expected[i]) << "event " << i << " " << events[i].episode_key;
    // Nothing but the episode fields changes.
    InventoryEvent restored = events[i];
    restored.topical_only_episode = restored.regular_set_candidate = restored.episode_has_chronic = false;
    restored.regular_set_companion = restored.topical_or_prn_only = restored.acute_episode = false;
    restored.inherited_days_supply.reset();
    EXPECT_EQ(restored, before[i]) << i;
  }

  // Annotating again gives the same: earlier values are overwritten.
  auto again = events;
  again[0].acute_episode = true;
  annotate_episode_flags(again);
  EXPECT_EQ(again, events);
}

}  // namespace
}  // namespace tavrel
