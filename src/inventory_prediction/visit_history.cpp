/*
 * Prepares one group's visits for learning. It decides which lines form an episode's regular drug
 * set, orders visits by date and then episode key, keeps one visit per date, and measures the gaps
 * that count.
 */
#include "inventory_prediction/visit_history.hpp"

#include <tuple>

#include "platform/text.hpp"

namespace tavrel {

bool in_regular_drug_set(const InventoryEvent& e) {
  return e.is_internal_medicine && !e.is_prn_candidate && !e.is_acute_candidate && !is_blank(e.drug_code);
}

std::set<std::string> regular_drug_set(const std::vector<const InventoryEvent*>& episode_events) {
  std::set<std::string> codes;
  for (const InventoryEvent* e : episode_events) {
    if (in_regular_drug_set(*e)) codes.insert(e->drug_code);
  }
  return codes;
}

bool visit_before(const EpisodeVisit& a, const EpisodeVisit& b) {
  return std::tie(a.visit_date, a.episode_key) < std::tie(b.visit_date, b.episode_key);
}

std::vector<EpisodeVisit> drop_same_date_visits(std::vector<EpisodeVisit> ordered) {
  std::vector<EpisodeVisit> kept;
  kept.reserve(ordered.size());
  for (auto& visit : ordered) {
    // Only the last kept visit is compared, so visits of one date must be adjacent, which visit
    // order guarantees.
    if (!kept.empty() && kept.back().visit_date == visit.visit_date) continue;
    kept.push_back(std::move(visit));
  }
  return kept;
}

std::vector<std::int64_t> counted_intervals(const std::vector<EpisodeVisit>& visits) {
  std::vector<std::int64_t> intervals;
  for (std::size_t i = 1; i < visits.size(); ++i) {
    const std::int64_t gap = days_between(visits[i - 1].visit_date, visits[i].visit_date);
    // Gaps of 0 or more than 180 days are skipped: visits on days 0, 28 and 213 give 28, while 185
    // is dropped.
    if (gap >= 1 && gap <= 180) intervals.push_back(gap);
  }
  return intervals;
}

}  // namespace tavrel
