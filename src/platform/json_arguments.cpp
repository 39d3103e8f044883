#include "platform/json_arguments.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/json_stream.hpp"

namespace tavrel {

namespace {

// A number's value of the kind parse_json gives it: a whole number as an
// unsigned or a signed integer while it fits, anything else as a double.
// None when the number lies beyond the largest double.
std::optional<Json> number_value(std::string_view token) {
  const char* const begin = token.data();
  const char* const end = begin + token.size();
  if (token.find_first_of(".eE") == std::string_view::npos) {
    if (token.starts_with('-')) {
      std::int64_t value = 0;
      auto [at, ec] = std::from_chars(begin, end, value);
      if (ec == std::errc() && at == end) return Json(value);
    } else {
      std::uint64_t value = 0;
      auto [at, ec] = std::from_chars(begin, end, value);
      if (ec == std::errc() && at == end) return Json(value);
    }
  }
  double value = 0;
  auto [at, ec] = std::from_chars(begin, end, value);
  if (ec == std::errc::result_out_of_range) {
    if (json_number_overflows(token)) return std::nullopt;
    // Too small for a double: zero, as parse_json reads it.
    value = token.starts_with('-') ? -0.0 : 0.0;
  } else if (ec != std::errc() || at != end) {
    return std::nullopt;
  }
  return Json(value);
}

// How many elements a list of plain numbers holds from `from` on, counted
// by its commas up to the first character that cannot stand in one: room for
// a byte list before it is read.
std::size_t plain_list_length(std::string_view text, std::size_t from) {
  std::size_t commas = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == ',') {
      ++commas;
    } else if (!((ch >= '0' && ch <= '9') || ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t')) {
      break;
    }
  }
  return commas + 1;
}

// The refusals carry their own code, apart from the parse failures of text
// that is not JSON.
std::unexpected<Error> refusal(std::string message) {
  return std::unexpected(Error(ErrorCode::read_failed, std::move(message)));
}

struct Open {
  Json* value;
  bool first;
  std::unordered_set<std::string> keys;  // objects only
};

}  // namespace

Result<void> check_command_arguments_size(std::size_t size) {
  if (size <= kMaxCommandArgumentsBytes) return {};
  return refusal("コマンドの引数が大きすぎます（" + std::to_string(kMaxCommandArgumentsBytes >> 20) +
                 " MiBまで）。");
}

bool command_arguments_refused(const Error& error) { return error.code == ErrorCode::read_failed; }

Result<Json> parse_command_arguments(std::string_view text) {
  TRY(check_command_arguments_size(text.size()));
  if (text.starts_with("\xEF\xBB\xBF")) return json_failure("expected value at line 1 column 1");
  JsonCursor c(text);
  auto failure = [&c](std::string reason = {}) -> Result<Json> {
    if (!reason.empty()) c.fail(reason);
    return json_failure(c.failed() ? c.error() : std::string("invalid JSON"));
  };
  auto overflow = [&](std::string_view token) {
    return failure("number overflow parsing `" + quoted_beginning(token) + "`");
  };

  Json root;
  std::vector<Open> open;
  Json* slot = &root;  // where the next value goes
  for (;;) {
    const char ch = c.peek();
    bool read_next_into_slot = false;
    if ((ch == '{' || ch == '[') && open.size() >= kMaxCommandArgumentsDepth) {
      return refusal("コマンドの引数の入れ子が深すぎます（" + std::to_string(kMaxCommandArgumentsDepth) + "段まで）。");
    }
    if (ch == '{') {
      c.begin_object();
      *slot = Json::object();
      open.push_back(Open{slot, true, {}});
    } else if (ch == '[') {
      c.begin_array();
      // Bytes while the elements are bytes; the first other element turns
      // the list into nodes (the bytes so far first).
      std::vector<std::uint8_t> bytes;
      std::optional<Json> other_number;
      bool other_value = false;
      bool first = true;
      while (c.next_element(first)) {
        std::uint8_t byte = 0;
        if (c.read_plain_byte(byte)) {
          if (bytes.empty()) bytes.reserve(plain_list_length(text, c.offset()));
          bytes.push_back(byte);
          continue;
        }
        const char e = c.peek();
        if (e < '0' || e > '9') {
          other_value = true;
          break;
        }
        std::string_view token;
        if (!c.capture_value(token)) return failure();
        other_number = number_value(token);
        if (!other_number) return overflow(token);
        break;
      }
      if (c.failed()) return failure();
      if (!other_value && !other_number) {
        *slot = bytes.empty() ? Json::array() : Json::binary(std::move(bytes));
      } else {
        Json::array_t nodes;
        nodes.reserve(bytes.size() + 1);
        for (std::uint8_t byte : bytes) nodes.emplace_back(static_cast<std::uint64_t>(byte));
        nodes.push_back(other_number ? std::move(*other_number) : Json());
        *slot = Json(std::move(nodes));
        open.push_back(Open{slot, false, {}});
        if (other_value) {
          slot = &slot->back();
          read_next_into_slot = true;
        }
      }
    } else if (ch == '"') {
      std::string value;
      if (!c.read_string(value)) return failure();
      *slot = std::move(value);
    } else if (ch == 't' || ch == 'f') {
      bool value = false;
      if (!c.read_bool(value)) return failure();
      *slot = value;
    } else if (ch == 'n') {
      if (!c.consume_null()) return failure("expected value");
      *slot = nullptr;
    } else {
      std::string_view token;
      if (!c.capture_value(token)) return failure();
      auto value = number_value(token);
      if (!value) return overflow(token);
      *slot = std::move(*value);
    }
    if (read_next_into_slot) continue;

    // On to the next value, closing what ends first.
    for (;;) {
      if (open.empty()) {
        if (!c.at_end()) return failure("trailing characters");
        return root;
      }
      Open& level = open.back();
      if (level.value->is_object()) {
        std::string_view key;
        if (c.next_member_key(key, level.first)) {
          if (!level.keys.emplace(key).second) return failure("duplicate field `" + quoted_beginning(key) + "`");
          auto& members = level.value->get_ref<Json::object_t&>();
          members.emplace_back(std::string(key), Json());
          slot = &members.back().second;
          break;
        }
      } else if (c.next_element(level.first)) {
        auto& elements = level.value->get_ref<Json::array_t&>();
        elements.emplace_back();
        slot = &elements.back();
        break;
      }
      if (c.failed()) return failure();
      open.pop_back();
    }
  }
}

}  // namespace tavrel
