/*
 * Gives each inventory warning code the upper-case name it takes in JSON. One static table of code
 * and name pairs is returned whole, whichever code is passed.
 */
#include "records/inventory_errors.hpp"

#include <array>

namespace tavrel {

// The table is static constexpr, so the returned span stays valid after the call returns.
std::span<const std::pair<InventoryWarningCode, std::string_view>> json_names(InventoryWarningCode) {
  using C = InventoryWarningCode;
  // There is one pair per enumerator, in declaration order. A new warning code needs both a larger
  // array size and its own pair here.
  static constexpr std::array<std::pair<C, std::string_view>, 12> names{{
      {C::drug_master_not_configured, "DRUG_MASTER_NOT_CONFIGURED"},
      {C::drug_master_not_found, "DRUG_MASTER_NOT_FOUND"},
      {C::inventory_unknown_date, "INVENTORY_UNKNOWN_DATE"},
      {C::inventory_unknown_days_supply, "INVENTORY_UNKNOWN_DAYS_SUPPLY"},
      {C::inventory_missing_quantity, "INVENTORY_MISSING_QUANTITY"},
      {C::inventory_missing_drug_code, "INVENTORY_MISSING_DRUG_CODE"},
      {C::inventory_excluded_by_settings, "INVENTORY_EXCLUDED_BY_SETTINGS"},
      {C::inventory_duplicate_event_skipped, "INVENTORY_DUPLICATE_EVENT_SKIPPED"},
      {C::inventory_outside_history_range, "INVENTORY_OUTSIDE_HISTORY_RANGE"},
      {C::inventory_outside_prediction_period, "INVENTORY_OUTSIDE_PREDICTION_PERIOD"},
      {C::inventory_snapshot_save_failed, "INVENTORY_SNAPSHOT_SAVE_FAILED"},
      {C::unsupported_line_format, "UNSUPPORTED_LINE_FORMAT"},
  }};
  return names;
}

}  // namespace tavrel
