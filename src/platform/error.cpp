#include "platform/error.hpp"

#include <array>

namespace tavrel {

std::span<const std::pair<ErrorCode, std::string_view>> json_names(ErrorCode) {
  static constexpr std::array<std::pair<ErrorCode, std::string_view>, 8> names{{
      {ErrorCode::invalid_extension, "INVALID_EXTENSION"},
      {ErrorCode::file_not_found, "FILE_NOT_FOUND"},
      {ErrorCode::permission_denied, "PERMISSION_DENIED"},
      {ErrorCode::encoding_detection_failed, "ENCODING_DETECTION_FAILED"},
      {ErrorCode::read_failed, "READ_FAILED"},
      {ErrorCode::parse_failed, "PARSE_FAILED"},
      {ErrorCode::output_write_failed, "OUTPUT_WRITE_FAILED"},
      {ErrorCode::unsafe_output_detected, "UNSAFE_OUTPUT_DETECTED"},
  }};
  return names;
}

}  // namespace tavrel
