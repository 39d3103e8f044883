/*
 * Provides the JSON names of warning codes, the mapping of prediction error codes onto the
 * shell's, the JSON writers for command errors and warnings, and messages that name a stored file.
 */
#include "records/errors.hpp"

#include "platform/text.hpp"
#include "platform/text_decoding.hpp"

namespace tavrel {

// The parameter only selects this overload. Each of the eleven WarningCode values appears once, in
// declaration order.
std::span<const std::pair<WarningCode, std::string_view>> json_names(WarningCode) {
  static constexpr std::array<std::pair<WarningCode, std::string_view>, 11> names{{
      {WarningCode::unknown_record_type, "UNKNOWN_RECORD_TYPE"},
      {WarningCode::unknown_encoding, "UNKNOWN_ENCODING"},
      {WarningCode::missing_drug_code, "MISSING_DRUG_CODE"},
      {WarningCode::missing_drug_name, "MISSING_DRUG_NAME"},
      {WarningCode::unsupported_line_format, "UNSUPPORTED_LINE_FORMAT"},
      {WarningCode::quantity_stats_disabled, "QUANTITY_STATS_DISABLED"},
      {WarningCode::file_skipped, "FILE_SKIPPED"},
      {WarningCode::drug_master_not_configured, "DRUG_MASTER_NOT_CONFIGURED"},
      {WarningCode::drug_master_not_found, "DRUG_MASTER_NOT_FOUND"},
      {WarningCode::duplicate_drug_merged, "DUPLICATE_DRUG_MERGED"},
      {WarningCode::saved_conversion_data_merged, "SAVED_CONVERSION_DATA_MERGED"},
  }};
  return names;
}

// Example: snapshot_not_found answers as file_not_found and secret_key_unavailable as
// output_write_failed. The shell's own codes pass through unchanged, and the final return covers
// values outside the listed cases.
ErrorCode answer_code(ErrorCode code) {
  switch (code) {
    case ErrorCode::invalid_prediction_period:
    case ErrorCode::invalid_history_months:
    case ErrorCode::snapshot_not_reusable: return ErrorCode::parse_failed;
    case ErrorCode::secret_key_unavailable: return ErrorCode::output_write_failed;
    case ErrorCode::snapshot_not_found: return ErrorCode::file_not_found;
    case ErrorCode::invalid_extension:
    case ErrorCode::file_not_found:
    case ErrorCode::permission_denied:
    case ErrorCode::encoding_detection_failed:
    case ErrorCode::read_failed:
    case ErrorCode::parse_failed:
    case ErrorCode::output_write_failed:
    case ErrorCode::unsafe_output_detected: return code;
  }
  return code;
}

void write_json(JsonWriter& w, const CommandError& e) {
  w.begin_object();
  write_field(w, "code", e.code);
  write_field(w, "message", e.message);
  w.end_object();
}

SafeWarning SafeWarning::with_target_name(std::string name) && {
  // A blank name leaves any earlier target name in place instead of clearing it.
  if (!is_blank(name)) target_name = std::move(name);
  return std::move(*this);
}

SafeWarning SafeWarning::with_file(std::string_view file) && {
  file_name = std::string(file);
  return std::move(*this);
}

void write_json(JsonWriter& w, const SafeWarning& e) {
  w.begin_object();
  write_field(w, "code", e.code);
  write_field(w, "message", e.message);
  if (e.target_name) write_field(w, "targetName", *e.target_name);
  // fileName and count are passed to write_field even when absent, unlike targetName, which is
  // skipped.
  write_field(w, "fileName", e.file_name);
  write_field(w, "count", e.count);
  w.end_object();
}

// Only the last path component is shown, so a message and ".../x/a.json" give "<message>: a.json".
std::string message_naming_file(std::string_view message, const std::filesystem::path& file) {
  // A name that is not UTF-8 (put there by hand) is shown as well as it goes.
  return std::string(message) + ": " + decode_utf8_lossy(file.filename().native()).text;
}

Error stored_file_error(ErrorCode code, std::string_view message, const std::filesystem::path& file) {
  // The same lossy name also fills the Error's file field.
  return Error{code, message_naming_file(message, file), decode_utf8_lossy(file.filename().native()).text};
}

}  // namespace tavrel
