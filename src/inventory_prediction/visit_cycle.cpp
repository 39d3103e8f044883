/*
 * Turns dispensing events into a typical return interval for each patient and regular drug set.
 * Usable events are sorted into episodes. Each episode with at least one regular drug line becomes
 * one visit, dated by its earliest dispensing. Visits are sorted by patient and drug set, then by
 * date and episode key. Each group drops visits that share a date and, given enough gaps, learns a
 * median interval and early and late windows. That cycle is stored under every kept visit's
 * episode key. `ordered` points into `visits`, so `visits` must not grow after `ordered` is built.
 */
#include "inventory_prediction/visit_cycle.hpp"

#include <algorithm>
#include <unordered_map>

#include "inventory_prediction/key_prefix.hpp"
#include "inventory_prediction/visit_history.hpp"
#include "platform/text.hpp"
#include "platform/memory_advice.hpp"

namespace tavrel {

namespace {

// Clamps a day difference into the 0 to 30 range of a window: 14 stays 14, 45 becomes 30, and a
// negative difference becomes 0.
std::uint8_t bounded_window(std::int64_t difference) {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(difference, 0, 30));
}

// The regular drug set of an episode (as regular_drug_set) as its key: the
// codes ascending, each once, joined with "|". Buffers are the caller's.
void regular_drug_set_key(std::span<const InventoryEvent* const> members, std::vector<std::string_view>& codes,
                          std::string& key) {
  // `codes` holds views into the events' drug codes, so it is valid only while those events live;
  // both buffers are reused across episodes, hence the clears.
  codes.clear();
  for (const InventoryEvent* e : members) {
    // Same test as in_regular_drug_set, applied to every line of the episode.
    if (e->is_internal_medicine && !e->is_prn_candidate && !e->is_acute_candidate && !is_blank(e->drug_code)) {
      codes.push_back(e->drug_code);
    }
  }
  std::sort(codes.begin(), codes.end());
  // Sorting then removing adjacent repeats leaves each code once in ascending order: lines B, A, B
  // give the key "A|B".
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  key.clear();
  for (std::string_view code : codes) {
    if (!key.empty()) key += '|';
    key += code;
  }
}

// Compares the group keys patient key + "|" + drug-set key of two visits as
// the joined texts would compare, without joining them.
int compare_group_keys(const EpisodeVisit& a, const EpisodeVisit& b) {
  // With equal lengths the "|" sits at the same position in both joined texts, so the patient keys
  // decide first and the drug-set keys only on a tie.
  if (a.patient_key.size() == b.patient_key.size()) {
    // The common case (keys of one length): plain comparisons.
    if (auto c = a.patient_key <=> b.patient_key; c != 0) return c < 0 ? -1 : 1;
    return a.drug_set_key.compare(b.drug_set_key);
  }
  // With different lengths the "|" falls at different positions, so `at` yields byte k of the
  // virtual joined text: a patient byte, then "|", then a drug-set byte.
  EventKey::TextBuffer buffer_a;
  EventKey::TextBuffer buffer_b;
  const std::string_view pa = a.patient_key.text(buffer_a);
  const std::string_view pb = b.patient_key.text(buffer_b);
  const std::size_t na = pa.size() + 1 + a.drug_set_key.size();
  const std::size_t nb = pb.size() + 1 + b.drug_set_key.size();
  auto at = [](std::string_view patient, const EpisodeVisit& v, std::size_t k) -> unsigned char {
    if (k < patient.size()) return static_cast<unsigned char>(patient[k]);
    if (k == patient.size()) return '|';
    return static_cast<unsigned char>(v.drug_set_key[k - patient.size() - 1]);
  };
  for (std::size_t k = 0; k < na && k < nb; ++k) {
    const unsigned char ca = at(pa, a, k);
    const unsigned char cb = at(pb, b, k);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // All shared bytes equal: the shorter joined text sorts first.
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

}  // namespace

// Copies and sorts, then takes index n/2: {30, 14, 28, 60} sorts to 14, 28, 30, 60 and gives 30.
std::int64_t median_i64(const std::vector<std::int64_t>& values) {
  std::vector<std::int64_t> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  return sorted[sorted.size() / 2];
}

// The index is tenths × (n − 1) rounded half up, capped at n − 1: with n = 5, tenths 1 gives (4 +
// 5) / 10 = 0 and tenths 9 gives (36 + 5) / 10 = 4.
std::int64_t percentile(const std::vector<std::int64_t>& values, std::uint64_t tenths) {
  std::vector<std::int64_t> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const std::uint64_t n = sorted.size();
  const std::uint64_t position = std::min<std::uint64_t>((tenths * (n - 1) + 5) / 10, n - 1);
  return sorted[position];
}

// The pointers refer into `events`, which only has to outlive this call.
VisitCycleLearning learn_visit_cycles(const std::vector<InventoryEvent>& events) {
  std::vector<const InventoryEvent*> pointers;
  pointers.reserve(events.size());
  for (const auto& e : events) pointers.push_back(&e);
  return learn_visit_cycles(pointers);
}

VisitCycleLearning learn_visit_cycles(std::span<const InventoryEvent* const> events) {
  // Episodes: the usable events grouped by episode key, keys ascending, each
  // group in input order.
  struct Keyed {
    EventKey episode;  // a copy, so that sorting reads no event
    // The event's position among the kept events; std::sort is not stable, so this tie-break keeps
    // each episode's events in input order.
    std::size_t arrival;
    const InventoryEvent* event;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(events.size());
  prefer_huge_pages(keyed);
  for (const InventoryEvent* e : events) {
    // Events without a dispensing date, patient key or episode key take no part in any episode.
    if (e->dispensing_date && !e->patient_key.empty() && !e->episode_key.empty()) {
      keyed.push_back(Keyed{e->episode_key, keyed.size(), e});
    }
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (auto c = a.episode <=> b.episode; c != 0) return c < 0;
    return a.arrival < b.arrival;
  });
  std::vector<const InventoryEvent*> usable;
  usable.reserve(keyed.size());
  std::vector<std::size_t> episode_ends;  // one past each episode's last position in `usable`
  for (std::size_t k = 0; k < keyed.size(); ++k) {
    // After sorting, an episode ends wherever the key changes.
    if (k > 0 && keyed[k].episode != keyed[k - 1].episode) episode_ends.push_back(k);
    usable.push_back(keyed[k].event);
  }
  // Empty input pushes no end, so the visit loop below never reads `episode_ends`.
  if (!keyed.empty()) episode_ends.push_back(keyed.size());
  keyed = {};

  std::vector<EpisodeVisit> visits;
  visits.reserve(episode_ends.size());
  std::vector<std::string_view> codes;
  std::string set_key;
  // `end_index` advances on every pass, including the `continue` below, because `i` has already
  // moved to the next episode's start.
  for (std::size_t i = 0, end_index = 0; i < usable.size(); ++end_index) {
    const std::size_t j = episode_ends[end_index];
    const std::span<const InventoryEvent* const> members(usable.data() + i, j - i);
    i = j;
    regular_drug_set_key(members, codes, set_key);
    // An episode with no regular drug line forms no visit.
    if (codes.empty()) continue;
    // Dereferencing is sound because every member passed the date test when `keyed` was built.
    Date earliest = *members.front()->dispensing_date;
    for (const InventoryEvent* e : members) earliest = std::min(earliest, *e->dispensing_date);
    visits.push_back(EpisodeVisit{members.front()->episode_key, members.front()->patient_key, set_key, earliest});
  }

  // Groups of one patient and one drug set, in ascending order of
  // patient key + "|" + drug-set key, each group in visit order. Drug sets
  // repeat: each distinct set gets its rank among them once, so that two
  // digest patient keys (of one length) and two ranks order visits as their
  // joined texts would.
  std::vector<std::uint32_t> set_ranks(visits.size());
  {
    // The views point into the visits' drug-set keys, which stay put because `visits` is not
    // resized inside this block.
    std::unordered_map<std::string_view, std::uint32_t> ids;
    std::vector<std::string_view> sets;
    for (std::size_t v = 0; v < visits.size(); ++v) {
      auto [it, added] = ids.try_emplace(visits[v].drug_set_key, static_cast<std::uint32_t>(sets.size()));
      if (added) sets.push_back(visits[v].drug_set_key);
      set_ranks[v] = it->second;
    }
    std::vector<std::uint32_t> by_text(sets.size());
    for (std::uint32_t k = 0; k < by_text.size(); ++k) by_text[k] = k;
    // First-seen ids become text ranks: if "B" is seen before "A|C", ids 0 and 1 become ranks 1
    // and 0.
    std::sort(by_text.begin(), by_text.end(), [&](std::uint32_t a, std::uint32_t b) { return sets[a] < sets[b]; });
    std::vector<std::uint32_t> rank_of(sets.size());
    for (std::uint32_t r = 0; r < by_text.size(); ++r) rank_of[by_text[r]] = r;
    for (auto& rank : set_ranks) rank = rank_of[rank];
  }
  struct Ordered {
    EventKey patient;
    std::uint32_t set_rank;
    Date date;
    EpisodeVisit* visit;
  };
  std::vector<Ordered> ordered;
  ordered.reserve(visits.size());
  for (std::size_t v = 0; v < visits.size(); ++v) {
    ordered.push_back(Ordered{visits[v].patient_key, set_ranks[v], visits[v].visit_date, &visits[v]});
  }
  // Two digest keys compare by their copied key and set rank; any other pair falls back to
  // comparing the joined texts through the visits.
  auto group_order = [](const Ordered& a, const Ordered& b) -> int {
    if (a.patient.is_digest() && b.patient.is_digest()) {
      if (auto c = a.patient <=> b.patient; c != 0) return c < 0 ? -1 : 1;
      return a.set_rank < b.set_rank ? -1 : (a.set_rank > b.set_rank ? 1 : 0);
    }
    return compare_group_keys(*a.visit, *b.visit);
  };
  // Inside a group, visits are ordered by date and then episode key, the order
  // drop_same_date_visits and counted_intervals expect.
  std::sort(ordered.begin(), ordered.end(), [&](const Ordered& a, const Ordered& b) {
    if (const int by_group = group_order(a, b); by_group != 0) return by_group < 0;
    if (a.date != b.date) return a.date < b.date;
    return a.visit->episode_key < b.visit->episode_key;
  });

  VisitCycleLearning learning;
  learning.cycles_by_episode.reserve(visits.size());
  std::vector<EpisodeVisit> group;
  for (std::size_t i = 0; i < ordered.size();) {
    std::size_t j = i + 1;
    while (j < ordered.size() && group_order(ordered[j], ordered[i]) == 0) ++j;
    group.clear();
    // Visits are moved out of `visits`, but later comparisons only read entries of later groups,
    // which are still intact.
    for (std::size_t k = i; k < j; ++k) group.push_back(std::move(*ordered[k].visit));
    i = j;
    // Only the first visit per date survives, which by the sort is the one with the smallest
    // episode key.
    const auto kept = drop_same_date_visits(std::move(group));
    group = {};
    const auto intervals = counted_intervals(kept);
    if (kept.size() < 3 || intervals.size() < 2) continue;

    // Intervals 28, 28, 35, 14, 28 sort to 14, 28, 28, 28, 35: median 28, early window 28 − 14 =
    // 14, late window 35 − 28 = 7.
    const std::int64_t median = median_i64(intervals);
    const LearnedVisitCycle cycle{median, bounded_window(median - percentile(intervals, 1)),
                                  bounded_window(percentile(intervals, 9) - median)};
    // Only the kept visits' episodes get the cycle; episodes dropped for a shared date get none.
    for (const auto& visit : kept) learning.cycles_by_episode.insert_or_assign(visit.episode_key, cycle);
    // The suggestions are the widest windows over all learned groups; value_or(0) lets the first
    // group set them.
    learning.suggested_early_window_days =
        std::max(learning.suggested_early_window_days.value_or(0), cycle.early_window_days);
    learning.suggested_late_window_days =
        std::max(learning.suggested_late_window_days.value_or(0), cycle.late_window_days);
  }
  return learning;
}

}  // namespace tavrel
