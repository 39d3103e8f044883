#include "inventory_prediction/visit_cycle.hpp"

#include <algorithm>

#include "inventory_prediction/visit_history.hpp"

namespace tavrel {

namespace {

std::uint8_t bounded_window(std::int64_t difference) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(difference, 0, 30)); }

std::string drug_set_key(const std::set<std::string>& codes) {
  std::string key;
  for (const auto& code : codes) {
    if (!key.empty()) key += '|';
    key += code;
  }
  return key;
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
  std::map<std::string_view, std::vector<const InventoryEvent*>> episodes;
  for (const auto& e : events) {
    if (!e.dispensing_date || e.patient_key.empty() || e.episode_key.empty()) continue;
    episodes[e.episode_key].push_back(&e);
  }

  std::map<std::string, std::vector<EpisodeVisit>> groups;
  for (const auto& [episode_key, members] : episodes) {
    const auto codes = regular_drug_set(members);
    if (codes.empty()) continue;
    Date earliest = *members.front()->dispensing_date;
    for (const InventoryEvent* e : members) earliest = std::min(earliest, *e->dispensing_date);
    EpisodeVisit visit{std::string(episode_key), members.front()->patient_key, drug_set_key(codes), earliest};
    groups[visit.patient_key + "|" + visit.drug_set_key].push_back(std::move(visit));
  }

  VisitCycleLearning learning;
  for (auto& [group_key, visits] : groups) {
    std::stable_sort(visits.begin(), visits.end(), visit_before);
    const auto kept = drop_same_date_visits(std::move(visits));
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
