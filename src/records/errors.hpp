// The failure of a command and the per-item problems that result lists carry.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.hpp"
#include "platform/json.hpp"

namespace tavrel {


enum class WarningCode {
  unknown_record_type,
  unknown_encoding,
  missing_drug_code,
  missing_drug_name,
  unsupported_line_format,
  quantity_stats_disabled,
  file_skipped,
  drug_master_not_configured,
  drug_master_not_found,
  duplicate_drug_merged,
  saved_conversion_data_merged,
};
std::span<const std::pair<WarningCode, std::string_view>> json_names(WarningCode);

// The codes the shell's stored records list failures with (the adopted-drug
// export's snapshot): the shell's own, none of the prediction's.
struct ShellErrorCodes {
  static constexpr std::array<ErrorCode, 8> accepted{
      ErrorCode::invalid_extension,         ErrorCode::file_not_found, ErrorCode::permission_denied,
      ErrorCode::encoding_detection_failed, ErrorCode::read_failed,    ErrorCode::parse_failed,
      ErrorCode::output_write_failed,       ErrorCode::unsafe_output_detected,
  };
};

// How a command's failure is answered: its code and message, as the JSON
// object {"code", "message"}. Made from the failure at the command binding
// only; the file a failure concerns is named in its message where the user
// needs it.
struct CommandError {
  ErrorCode code{};
  std::string message;

  static CommandError make(ErrorCode code, std::string_view message) {
    return CommandError{code, std::string(message)};
  }
  bool operator==(const CommandError&) const = default;
};
void write_json(JsonWriter& w, const CommandError& e);
// The code a command answers: the front end knows the shell's codes only, so
// each of the prediction's own codes is answered as the nearest of those.
ErrorCode answer_code(ErrorCode code);
inline CommandError command_record(const Error& e) { return CommandError{answer_code(e.code), e.message}; }

// The message of a stored file that cannot be read, followed by the file's
// name ("<message>: <file name>") so that the user can find the file: the
// name survives the command error, which carries no file.
std::string message_naming_file(std::string_view message, const std::filesystem::path& file);
// An Error of that message, its file name set as well.
Error stored_file_error(ErrorCode code, std::string_view message, const std::filesystem::path& file);

struct SafeWarning {
  WarningCode code{};
  std::string message;
  std::optional<std::string> target_name;
  std::optional<std::string> file_name;
  std::optional<std::uint64_t> count;

  // Sets the target name unless the text is blank (Unicode white space only);
  // the name is kept untrimmed.
  SafeWarning with_target_name(std::string name) &&;
  SafeWarning with_file(std::string_view file) &&;

  bool operator==(const SafeWarning&) const = default;
};
void write_json(JsonWriter& w, const SafeWarning& e);
// The fields as they are read; the writer above leaves out an absent target
// name.
template <class V>
void visit_json_fields(V& v, SafeWarning& e) {
  v.required("code", e.code);
  v.required("message", e.message);
  v.optional("targetName", e.target_name);
  v.optional("fileName", e.file_name);
  v.optional("count", e.count);
}

}  // namespace tavrel
