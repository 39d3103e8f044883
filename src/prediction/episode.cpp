/*
 * Derives per-prescription flags for drug events by grouping events that share an episode key.
 * annotate_episode_flags orders event indices so each episode's events are adjacent. It folds each
 * group into an EpisodeSummary through add_event, then writes the episode flags and the inherited
 * days supply back to every event of the group. The typical days supply comes from
 * mode_highest_on_tie, preferring the supplies of chronic candidates over those of internal
 * non-PRN drugs.
 */
#include "prediction/episode.hpp"

#include <algorithm>
#include <string>
#include <utility>


namespace tavrel {

namespace {

// Facts about one episode, rebuilt for each group.
struct EpisodeSummary {
  std::uint64_t event_count = 0;
  std::uint64_t chronic_event_count = 0;
  std::int64_t longest_days_supply = 0;
  std::vector<std::int64_t> chronic_days_supplies;
  std::vector<std::int64_t> internal_days_supplies;
  bool has_topical = false;
  bool has_non_topical = false;
  bool has_topical_or_prn = false;
  bool has_regular_internal = false;
  bool has_chronic = false;
  bool has_acute = false;
};

bool is_topical_or_prn(const InventoryEvent& e) { return e.is_topical || e.is_prn_candidate; }

// A drug counts as regular internal medicine only if it is internal, carries none of the PRN,
// acute, antibiotic or cold flags, and has a known supply of at least 14 days.
bool is_regular_internal(const InventoryEvent& e) {
  return e.is_internal_medicine && !e.is_prn_candidate && !e.is_acute_candidate && !e.is_antibiotic_candidate &&
         !e.is_cold_medicine_candidate && e.days_supply && *e.days_supply >= 14;
}

// Folds one event into the summary. An event without a days supply leaves longest_days_supply and
// both supply lists untouched.
void add_event(EpisodeSummary& s, const InventoryEvent& e) {
  ++s.event_count;
  if (e.is_chronic_candidate) {
    ++s.chronic_event_count;
    s.has_chronic = true;
  }
  if (e.is_topical) {
    s.has_topical = true;
    s.has_topical_or_prn = true;
  } else {
    s.has_non_topical = true;
    if (e.is_prn_candidate) s.has_topical_or_prn = true;
  }
  if (is_regular_internal(e)) s.has_regular_internal = true;
  // A PRN candidate never makes the episode acute through these flags.
  if (!e.is_prn_candidate && (e.is_acute_candidate || e.is_antibiotic_candidate || e.is_cold_medicine_candidate)) {
    s.has_acute = true;
  }
  if (e.days_supply) {
    const std::int64_t d = *e.days_supply;
    s.longest_days_supply = std::max(s.longest_days_supply, d);
    if (e.is_chronic_candidate) s.chronic_days_supplies.push_back(d);
    // Only internal non-PRN supplies go here. They are the fallback for the typical supply when no
    // chronic supply exists.
    if (e.is_internal_medicine && !e.is_prn_candidate) s.internal_days_supplies.push_back(d);
  }
}

}  // namespace

// The list is copied and sorted, then runs of equal values are counted. For example, 7, 14, 14, 28
// and 28 give 28.
std::optional<std::int64_t> mode_highest_on_tie(const std::vector<std::int64_t>& values) {
  if (values.empty()) return std::nullopt;
  std::vector<std::int64_t> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  std::int64_t best = sorted.front();
  std::size_t best_count = 0;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    // Ascending walk with >=: the greatest of equally frequent values wins.
    if (j - i >= best_count) {
      best = sorted[i];
      best_count = j - i;
    }
    i = j;
  }
  return best;
}

void annotate_episode_flags(std::vector<InventoryEvent>& events) {
  // The events of one episode side by side, each episode in input order.
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed(events.size());
  // The prefix gives a cheap first comparison, and the full key then settles the order. The index
  // comes last, which makes the order total.
  for (std::size_t i = 0; i < events.size(); ++i) keyed[i] = {events[i].episode_key.prefix(), i};
  std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    if (auto c = events[a.second].episode_key <=> events[b.second].episode_key; c != 0) return c < 0;
    return a.second < b.second;
  });
  std::vector<std::size_t> order(events.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = keyed[i].second;

  // Each pass takes one run of equal keys, summarises it, then writes the flags of that run.
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    EpisodeSummary s;
    while (j < order.size() && events[order[j]].episode_key == events[order[i]].episode_key) {
      add_event(s, events[order[j++]]);
    }
    // Example: an episode holding a chronic 28-day internal drug and a topical drug has two
    // events, one of them chronic, and a longest supply of 28. It is therefore a regular-set
    // candidate, and the topical drug inherits 28 days.
    const auto typical = s.chronic_days_supplies.empty() ? mode_highest_on_tie(s.internal_days_supplies)
                                                         : mode_highest_on_tie(s.chronic_days_supplies);
    for (; i < j; ++i) {
      auto& e = events[order[i]];
      const bool topical_or_prn = is_topical_or_prn(e);
      e.topical_only_episode = s.has_topical && !s.has_non_topical;
      e.regular_set_candidate = s.chronic_event_count >= 1 && s.event_count >= 2 && s.longest_days_supply >= 28;
      e.episode_has_chronic = s.has_chronic;
      e.regular_set_companion = topical_or_prn && s.has_regular_internal;
      e.topical_or_prn_only = topical_or_prn && !s.has_regular_internal;
      // An episode with no known supply has a longest supply of 0, so it is acute only through the
      // acute, antibiotic or cold flags.
      e.acute_episode = s.has_acute || (s.has_topical_or_prn && !s.has_chronic && s.longest_days_supply >= 1 &&
                                        s.longest_days_supply <= 7);
      e.inherited_days_supply = e.regular_set_companion ? typical : std::nullopt;
    }
  }
}

}  // namespace tavrel
