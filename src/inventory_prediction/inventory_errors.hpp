// The prediction area's own error and warning records and their codes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json.hpp"

namespace tavrel {

enum class InventoryErrorCode {
  invalid_extension,
  file_not_found,
  encoding_detection_failed,
  read_failed,
  parse_failed,
  output_write_failed,
  unsafe_output_detected,
  invalid_prediction_period,
  invalid_history_months,
  secret_key_unavailable,
  snapshot_not_found,
  snapshot_not_reusable,
};
// Pairs each error code with its JSON name; the unnamed parameter only picks this overload.
std::span<const std::pair<InventoryErrorCode, std::string_view>> json_names(InventoryErrorCode);

enum class InventoryWarningCode {
  drug_master_not_configured,
  drug_master_not_found,
  inventory_unknown_date,
  inventory_unknown_days_supply,
  inventory_missing_quantity,
  inventory_missing_drug_code,
  inventory_excluded_by_settings,
  inventory_duplicate_event_skipped,
  inventory_outside_history_range,
  inventory_outside_prediction_period,
  inventory_snapshot_save_failed,
  unsupported_line_format,
};
std::span<const std::pair<InventoryWarningCode, std::string_view>> json_names(InventoryWarningCode);

struct InventoryError {
  // Value-initialized, so a default record carries invalid_extension, the first enumerator.
  InventoryErrorCode code{};
  std::string message;
  std::optional<std::string> file_name;

  // Builds an error without a file name; a caller that names a file sets file_name afterwards.
  static InventoryError make(InventoryErrorCode code, std::string_view message) {
    return InventoryError{code, std::string(message), std::nullopt};
  }
  bool operator==(const InventoryError&) const = default;
};
// The fields, read and written in this order.
template <class V>
void visit_json_fields(V& v, InventoryError& e) {
  v.required("code", e.code);
  v.required("message", e.message);
  // fileName is the only field that may be missing; code and message are both required.
  v.optional_listed("fileName", e.file_name);
}

template <class T>
using InventoryResult = std::expected<T, InventoryError>;

// Returns std::unexpected, which converts to InventoryResult of any value type, so a function can
// return it directly.
inline std::unexpected<InventoryError> inventory_error(InventoryErrorCode code, std::string_view message) {
  return std::unexpected(InventoryError::make(code, message));
}

struct InventoryWarning {
  InventoryWarningCode code{};
  std::string message;
  std::optional<std::string> file_name;
  // Unset by make; it stays empty unless a caller fills it in.
  std::optional<std::uint64_t> count;

  // A warning of a code and a message alone: no file name, no count.
  static InventoryWarning make(InventoryWarningCode code, std::string_view message) {
    return InventoryWarning{code, std::string(message), std::nullopt, std::nullopt};
  }
  // Compares all four fields, so two warnings that differ only in count or file name are unequal.
  bool operator==(const InventoryWarning&) const = default;
};
template <class V>
void visit_json_fields(V& v, InventoryWarning& w) {
  v.required("code", w.code);
  v.required("message", w.message);
  v.optional_listed("fileName", w.file_name);
  v.optional_listed("count", w.count);
}

}  // namespace tavrel
