/*
 * Translates codes between the prediction area's enums and the shared ErrorCode and WarningCode
 * enums through switch tables, and wraps those translations in the record converters. Codes that
 * exist only in the prediction area are folded onto a shared code. Because of this folding,
 * converting a code there and back need not return the original.
 */
#include "inventory_prediction/error_conversion.hpp"

namespace tavrel {

namespace {

ErrorCode command_code(InventoryErrorCode code) {
  using I = InventoryErrorCode;
  switch (code) {
    case I::invalid_extension: return ErrorCode::invalid_extension;
    case I::file_not_found: return ErrorCode::file_not_found;
    case I::encoding_detection_failed: return ErrorCode::encoding_detection_failed;
    case I::read_failed: return ErrorCode::read_failed;
    case I::parse_failed: return ErrorCode::parse_failed;
    case I::output_write_failed: return ErrorCode::output_write_failed;
    case I::unsafe_output_detected: return ErrorCode::unsafe_output_detected;
    // Both period and history-month errors are reported as parse failures, a missing secret key as
    // OUTPUT_WRITE_FAILED, and the two snapshot codes as FILE_NOT_FOUND and PARSE_FAILED.
    case I::invalid_prediction_period: return ErrorCode::parse_failed;
    case I::invalid_history_months: return ErrorCode::parse_failed;
    case I::secret_key_unavailable: return ErrorCode::output_write_failed;
    case I::snapshot_not_found: return ErrorCode::file_not_found;
    case I::snapshot_not_reusable: return ErrorCode::parse_failed;
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer.
  return ErrorCode::parse_failed;
}

InventoryErrorCode inventory_code(ErrorCode code) {
  switch (code) {
    case ErrorCode::invalid_extension: return InventoryErrorCode::invalid_extension;
    case ErrorCode::file_not_found: return InventoryErrorCode::file_not_found;
    case ErrorCode::permission_denied: return InventoryErrorCode::read_failed;
    case ErrorCode::encoding_detection_failed: return InventoryErrorCode::encoding_detection_failed;
    case ErrorCode::read_failed: return InventoryErrorCode::read_failed;
    case ErrorCode::parse_failed: return InventoryErrorCode::parse_failed;
    case ErrorCode::output_write_failed: return InventoryErrorCode::output_write_failed;
    case ErrorCode::unsafe_output_detected: return InventoryErrorCode::unsafe_output_detected;
  }
  // As above, this is reached only for an ErrorCode value outside the listed enumerators.
  return InventoryErrorCode::read_failed;
}

InventoryWarningCode inventory_warning_code(WarningCode code) {
  switch (code) {
    case WarningCode::drug_master_not_configured: return InventoryWarningCode::drug_master_not_configured;
    case WarningCode::drug_master_not_found: return InventoryWarningCode::drug_master_not_found;
    // Both merge warnings become a skipped duplicate event, and every other shared warning becomes
    // a snapshot save failure.
    case WarningCode::duplicate_drug_merged:
    case WarningCode::saved_conversion_data_merged: return InventoryWarningCode::inventory_duplicate_event_skipped;
    default: return InventoryWarningCode::inventory_snapshot_save_failed;
  }
}

WarningCode safe_warning_code(InventoryWarningCode code) {
  switch (code) {
    case InventoryWarningCode::drug_master_not_configured: return WarningCode::drug_master_not_configured;
    case InventoryWarningCode::drug_master_not_found: return WarningCode::drug_master_not_found;
    case InventoryWarningCode::inventory_duplicate_event_skipped: return WarningCode::duplicate_drug_merged;
    // Every remaining prediction warning becomes FILE_SKIPPED. For example,
    // saved_conversion_data_merged goes to inventory_duplicate_event_skipped and comes back as
    // duplicate_drug_merged.
    default: return WarningCode::file_skipped;
  }
}

}  // namespace

Error command_error_from_inventory_error(const InventoryError& error) {
  // The file name is dropped by passing nullopt for the Error's third member.
  return Error{command_code(error.code), error.message, std::nullopt};
}

InventoryError inventory_error_from_safe_error(const SafeError& error) {
  return InventoryError{inventory_code(error.code), error.message, error.file_name};
}

InventoryWarning inventory_warning_from_safe_warning(const SafeWarning& warning) {
  return InventoryWarning{inventory_warning_code(warning.code), warning.message, warning.file_name, warning.count};
}

SafeWarning safe_warning_from_inventory_warning(const InventoryWarning& warning) {
  return SafeWarning{safe_warning_code(warning.code), warning.message, std::nullopt, warning.file_name, warning.count};
}

}  // namespace tavrel
