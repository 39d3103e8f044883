// The prediction area's own warning records and their codes; its failures
// are the one Error (platform/error.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.hpp"
#include "platform/json.hpp"

namespace tavrel {

// The codes a stored prediction run lists failures with: the prediction's
// own and the shell's but PERMISSION_DENIED, which a prediction never lists.
struct PredictionErrorCodes {
  static constexpr std::array<ErrorCode, 12> accepted{
      ErrorCode::invalid_extension,         ErrorCode::file_not_found,
      ErrorCode::encoding_detection_failed, ErrorCode::read_failed,
      ErrorCode::parse_failed,              ErrorCode::output_write_failed,
      ErrorCode::unsafe_output_detected,    ErrorCode::invalid_prediction_period,
      ErrorCode::invalid_history_months,    ErrorCode::secret_key_unavailable,
      ErrorCode::snapshot_not_found,        ErrorCode::snapshot_not_reusable,
  };
};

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

struct InventoryWarning {
  InventoryWarningCode code{};
  std::string message;
  std::optional<std::string> file_name;
  std::optional<std::uint64_t> count;

  // A warning of a code and a message alone: no file name, no count.
  static InventoryWarning make(InventoryWarningCode code, std::string_view message) {
    return InventoryWarning{code, std::string(message), std::nullopt, std::nullopt};
  }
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
