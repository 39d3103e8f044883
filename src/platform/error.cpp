/*
 * Maps each ErrorCode to the upper-case name written as "code" in JSON. The ErrorCode argument
 * only picks this overload; the same table is returned whatever its value.
 */
#include "platform/error.hpp"

#include <array>

namespace tavrel {

std::span<const std::pair<ErrorCode, std::string_view>> json_names(ErrorCode) {
  // Static, so the returned span stays valid after the call. The size must equal the entries
  // listed: a missing one would leave a pair of invalid_extension and an empty name.
  static constexpr std::array<std::pair<ErrorCode, std::string_view>, 13> names{{
      {ErrorCode::invalid_extension, "INVALID_EXTENSION"},
      {ErrorCode::file_not_found, "FILE_NOT_FOUND"},
      {ErrorCode::permission_denied, "PERMISSION_DENIED"},
      {ErrorCode::encoding_detection_failed, "ENCODING_DETECTION_FAILED"},
      {ErrorCode::read_failed, "READ_FAILED"},
      {ErrorCode::parse_failed, "PARSE_FAILED"},
      {ErrorCode::output_write_failed, "OUTPUT_WRITE_FAILED"},
      {ErrorCode::unsafe_output_detected, "UNSAFE_OUTPUT_DETECTED"},
      {ErrorCode::invalid_prediction_period, "INVALID_PREDICTION_PERIOD"},
      {ErrorCode::invalid_history_months, "INVALID_HISTORY_MONTHS"},
      {ErrorCode::secret_key_unavailable, "SECRET_KEY_UNAVAILABLE"},
      {ErrorCode::snapshot_not_found, "SNAPSHOT_NOT_FOUND"},
      {ErrorCode::snapshot_not_reusable, "SNAPSHOT_NOT_REUSABLE"},
  }};
  return names;
}

}  // namespace tavrel
