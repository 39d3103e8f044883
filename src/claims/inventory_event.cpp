/*
 * Builds each default event text once, on first call, and hands every caller that same shared
 * value.
 */
#include "claims/inventory_event.hpp"

namespace tavrel {

const SharedText& scheduled_usage_text() {
  static const SharedText text(kUsageScheduled);
  return text;
}

const SharedText& unknown_dosage_text() {
  static const SharedText text(kDosageUnknown);
  return text;
}

}  // namespace tavrel
