/*
 * Maps warning codes between the claims area and the prediction area through fixed switches. The
 * mapping is many-to-one in both directions, so a round trip can change the code.
 */
#include "records/error_conversion.hpp"

namespace tavrel {

namespace {

InventoryWarningCode inventory_warning_code(WarningCode code) {
  switch (code) {
    case WarningCode::drug_master_not_configured: return InventoryWarningCode::drug_master_not_configured;
    case WarningCode::drug_master_not_found: return InventoryWarningCode::drug_master_not_found;
    case WarningCode::duplicate_drug_merged:
    // Both merge codes map to the duplicate-event code, and every other unlisted code falls back
    // to snapshot-save-failed. For example, missing_drug_code becomes
    // inventory_snapshot_save_failed.
    case WarningCode::saved_conversion_data_merged: return InventoryWarningCode::inventory_duplicate_event_skipped;
    default: return InventoryWarningCode::inventory_snapshot_save_failed;
  }
}

WarningCode safe_warning_code(InventoryWarningCode code) {
  switch (code) {
    case InventoryWarningCode::drug_master_not_configured: return WarningCode::drug_master_not_configured;
    case InventoryWarningCode::drug_master_not_found: return WarningCode::drug_master_not_found;
    case InventoryWarningCode::inventory_duplicate_event_skipped: return WarningCode::duplicate_drug_merged;
    // So duplicate_drug_merged survives a round trip, while saved_conversion_data_merged comes
    // back as duplicate_drug_merged.
    default: return WarningCode::file_skipped;
  }
}

}  // namespace

InventoryWarning inventory_warning_from_safe_warning(const SafeWarning& warning) {
  return InventoryWarning{inventory_warning_code(warning.code), warning.message, warning.file_name, warning.count};
}

SafeWarning safe_warning_from_inventory_warning(const InventoryWarning& warning) {
  return SafeWarning{safe_warning_code(warning.code), warning.message, std::nullopt, warning.file_name, warning.count};
}

}  // namespace tavrel
