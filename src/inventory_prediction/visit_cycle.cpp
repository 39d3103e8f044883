#include "inventory_prediction/visit_cycle.hpp"

#include <algorithm>

#include "inventory_prediction/key_prefix.hpp"
#include "inventory_prediction/visit_history.hpp"

namespace tavrel {

namespace {

std::uint8_t bounded_window(std::int64_t difference) {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(difference, 0, 30));
}

std::string drug_set_key(const std::set<std::string>& codes) {
  std::string key;
  for (const auto& code : codes) {
    if (!key.empty()) key += '|';
    key += code;
  }
  return key;
}

// Compares the group keys patient key + "|" + drug-set key of two visits as
// the joined texts would compare, without joining them.
int compare_group_keys(const EpisodeVisit& a, const EpisodeVisit& b) {
  const std::size_t na = a.patient_key.size() + 1 + a.drug_set_key.size();
  const std::size_t nb = b.patient_key.size() + 1 + b.drug_set_key.size();
  auto at = [](const EpisodeVisit& v, std::size_t k) -> unsigned char {
    if (k < v.patient_key.size()) return static_cast<unsigned char>(v.patient_key[k]);
    if (k == v.patient_key.size()) return '|';
    return static_cast<unsigned char>(v.drug_set_key[k - v.patient_key.size() - 1]);
  };
  if (a.patient_key.size() == b.patient_key.size()) {
    // The common case (keys of one length): plain comparisons.
    if (int c = a.patient_key.compare(b.patient_key); c != 0) return c;
    return a.drug_set_key.compare(b.drug_set_key);
  }
  for (std::size_t k = 0; k < na && k < nb; ++k) {
    const unsigned char ca = at(a, k);
    const unsigned char cb = at(b, k);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

}  // namespace

std::int64_t median_i64(const std::vector<std::int64_t>& values) {
  std::vector<std::int64_t> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  return sorted[sorted.size() / 2];
}

std::int64_t percentile(const std::vector<std::int64_t>& values, std::uint64_t tenths) {
  std::vector<std::int64_t> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const std::uint64_t n = sorted.size();
  const std::uint64_t position = std::min<std::uint64_t>((tenths * (n - 1) + 5) / 10, n - 1);
  return sorted[position];
}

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
    std::uint64_t prefix;
    std::size_t arrival;
    const InventoryEvent* event;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(events.size());
  for (const InventoryEvent* e : events) {
    if (e->dispensing_date && !e->patient_key.empty() && !e->episode_key.empty()) {
      keyed.push_back(Keyed{key_prefix(e->episode_key), keyed.size(), e});
    }
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (int c = a.event->episode_key.compare(b.event->episode_key); c != 0) return c < 0;
    return a.arrival < b.arrival;
  });
  std::vector<const InventoryEvent*> usable;
  usable.reserve(keyed.size());
  for (const auto& k : keyed) usable.push_back(k.event);
  keyed = {};

  std::vector<EpisodeVisit> visits;
  std::vector<const InventoryEvent*> members;
  for (std::size_t i = 0; i < usable.size();) {
    std::size_t j = i;
    members.clear();
    while (j < usable.size() && usable[j]->episode_key == usable[i]->episode_key) members.push_back(usable[j++]);
    i = j;
    const auto codes = regular_drug_set(members);
    if (codes.empty()) continue;
    Date earliest = *members.front()->dispensing_date;
    for (const InventoryEvent* e : members) earliest = std::min(earliest, *e->dispensing_date);
    visits.push_back(
        EpisodeVisit{members.front()->episode_key, members.front()->patient_key, drug_set_key(codes), earliest});
  }

  // Groups of one patient and one drug set, in ascending order of
  // patient key + "|" + drug-set key, each group in visit order.
  std::vector<std::size_t> order(visits.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int by_group = compare_group_keys(visits[a], visits[b]);
    if (by_group != 0) return by_group < 0;
    return visit_before(visits[a], visits[b]);
  });

  VisitCycleLearning learning;
  std::vector<EpisodeVisit> group;
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i + 1;
    while (j < order.size() && compare_group_keys(visits[order[j]], visits[order[i]]) == 0) ++j;
    group.clear();
    for (std::size_t k = i; k < j; ++k) group.push_back(std::move(visits[order[k]]));
    i = j;
    const auto kept = drop_same_date_visits(std::move(group));
    group = {};
    const auto intervals = counted_intervals(kept);
    if (kept.size() < 3 || intervals.size() < 2) continue;

    const std::int64_t median = median_i64(intervals);
    const LearnedVisitCycle cycle{median, bounded_window(median - percentile(intervals, 1)),
                                  bounded_window(percentile(intervals, 9) - median)};
    for (const auto& visit : kept) learning.cycles_by_episode.insert_or_assign(visit.episode_key, cycle);
    learning.suggested_early_window_days =
        std::max(learning.suggested_early_window_days.value_or(0), cycle.early_window_days);
    learning.suggested_late_window_days =
        std::max(learning.suggested_late_window_days.value_or(0), cycle.late_window_days);
  }
  return learning;
}

}  // namespace tavrel
