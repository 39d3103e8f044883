/*
 * Decides which drug lines belong to an episode's regular drug set, using the flags on each
 * inventory event.
 */
#include "prediction/visit_history.hpp"

#include "platform/text.hpp"

namespace tavrel {

bool in_regular_drug_set(const InventoryEvent& e) {
  return e.is_internal_medicine && !e.is_prn_candidate && !e.is_acute_candidate && !is_blank(e.drug_code);
}

}  // namespace tavrel
