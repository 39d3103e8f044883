// A patient's visits for one set of regular medicines, made ready for
// learning: which drugs form an episode's regular set, how visits are
// ordered, which repeated visits are dropped and which gaps count.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "claims/inventory_event.hpp"
#include "platform/dates.hpp"

namespace tavrel {

// Whether a drug line belongs to its episode's regular drug set: internal,
// not as-needed, not acute, its code not blank. Antibiotics and cold
// medicines stay in: only the acute mark removes.
bool in_regular_drug_set(const InventoryEvent& e);

// Visit order within one patient's drug set: visit date ascending, then
// episode key in byte order.
inline bool visit_before(Date a_date, const EventKey& a_episode, Date b_date, const EventKey& b_episode) {
  if (a_date != b_date) return a_date < b_date;
  return a_episode < b_episode;
}

// The visits of one patient's drug set, taken in visit order: a visit dated
// like the last one kept is dropped, and the whole days between neighbouring
// kept visits count when they are 1 to 180.
class VisitIntervals {
 public:
  // Whether the visit is kept.
  bool take(Date date) {
    if (last_) {
      if (*last_ == date) return false;
      const std::int64_t gap = days_between(*last_, date);
      if (gap >= 1 && gap <= 180) intervals_.push_back(gap);
    }
    last_ = date;
    return true;
  }
  // The counted gaps, in visit order.
  const std::vector<std::int64_t>& intervals() const { return intervals_; }
  // Ready for the next group, keeping the buffer.
  void clear() {
    last_.reset();
    intervals_.clear();
  }

 private:
  std::optional<Date> last_;
  std::vector<std::int64_t> intervals_;
};

}  // namespace tavrel
