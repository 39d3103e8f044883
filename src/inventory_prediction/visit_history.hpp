// A patient's visits for one set of regular medicines, made ready for
// learning: which drugs form an episode's regular set, how visits are
// ordered, which repeated visits are dropped and which gaps count.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "inventory_prediction/inventory_event.hpp"

namespace tavrel {

// One prescription of a regular drug set on a patient's visit calendar.
struct EpisodeVisit {
  EventKey episode_key;
  EventKey patient_key;      // of the episode's first event
  std::string drug_set_key;  // the regular drug codes in ascending order, joined with "|"
  Date visit_date;           // the earliest dispensing date of the episode

  bool operator==(const EpisodeVisit&) const = default;
};

// Whether a drug line belongs to its episode's regular drug set: internal,
// not as-needed, not acute, its code not blank. Antibiotics and cold
// medicines stay in: only the acute mark removes.
bool in_regular_drug_set(const InventoryEvent& e);

// The codes of the lines in the regular drug set (kept untrimmed), each once,
// in ascending byte order.
std::set<std::string> regular_drug_set(const std::vector<const InventoryEvent*>& episode_events);

// Visit date ascending, then episode key in byte order.
bool visit_before(const EpisodeVisit& a, const EpisodeVisit& b);

// Drops every visit dated like the last one kept; expects visit order.
std::vector<EpisodeVisit> drop_same_date_visits(std::vector<EpisodeVisit> ordered);

// Whole days between neighbouring visits, keeping only gaps of 1 to 180 days,
// in visit order.
std::vector<std::int64_t> counted_intervals(const std::vector<EpisodeVisit>& visits);

}  // namespace tavrel
