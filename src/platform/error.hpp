// One failure value for every layer: what kind of failure it is, the Japanese
// sentence the user reads, and the file it concerns where there is one. A
// step that can fail returns Result<T>; its caller passes a failure on with
// TRY and adds nothing, so the message stays the one written where the step
// failed. Commands answer their failure as the JSON {"code", "message"}.
// Lists of per-item failures and the stored records write it as
// {"code", "message", "fileName"}.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavrel {

enum class ErrorCode {
  invalid_extension,
  file_not_found,
  permission_denied,
  encoding_detection_failed,
  read_failed,
  parse_failed,
  output_write_failed,
  unsafe_output_detected,
  // The prediction's own: its records name them, while a command answers
  // each as the nearest of the codes above.
  invalid_prediction_period,
  invalid_history_months,
  secret_key_unavailable,
  snapshot_not_found,
  snapshot_not_reusable,
};
std::span<const std::pair<ErrorCode, std::string_view>> json_names(ErrorCode);

struct Error {
  ErrorCode code{};
  std::string message;
  std::optional<std::string> file_name;

  Error() = default;
  Error(ErrorCode code, std::string message, std::optional<std::string> file_name = std::nullopt)
      : code(code), message(std::move(message)), file_name(std::move(file_name)) {}

  bool operator==(const Error&) const = default;
};
// The fields, read and written in this order.
template <class V>
void visit_json_fields(V& v, Error& e) {
  v.required("code", e.code);
  v.required("message", e.message);
  v.optional_listed("fileName", e.file_name);
}

// The failures a stored record lists. It is written as any list, and read
// back accepting only the codes its writer can write (Codes::accepted, an
// array of ErrorCode): any other code of the table reads as a code the list
// does not know, as when each record had a code list of its own.
template <class Codes>
struct ErrorList : std::vector<Error> {
  using Accepted = Codes;
  using std::vector<Error>::vector;
  ErrorList() = default;
  ErrorList(std::vector<Error> errors) : std::vector<Error>(std::move(errors)) {}

  static constexpr bool accepts(ErrorCode code) {
    for (ErrorCode accepted : Codes::accepted) {
      if (accepted == code) return true;
    }
    return false;
  }
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorCode code, std::string_view message) {
  return std::unexpected(Error(code, std::string(message)));
}

namespace detail {
// The value of a successful Result, moved out (nothing for Result<void>).
template <class R>
auto take_value(R&& result) {
  using T = typename std::remove_cvref_t<R>::value_type;
  if constexpr (std::is_void_v<T>) {
    return;
  } else {
    return T(std::move(*result));
  }
}
}  // namespace detail

}  // namespace tavrel

// Evaluates a Result: a failure returns from the enclosing function as it is,
// a success gives its value (nothing for Result<void>). The enclosing
// function returns a Result (or any std::expected of the same error type).
#define TRY(...)                                                                               \
  ({                                                                                           \
    auto&& tavrel_try_result_ = (__VA_ARGS__);                                                 \
    if (!tavrel_try_result_) return std::unexpected(std::move(tavrel_try_result_).error());  \
    ::tavrel::detail::take_value(std::move(tavrel_try_result_));                               \
  })
