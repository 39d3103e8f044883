// The dispatcher's reading of a call: the payload text as the window's
// bridge, the command-line driver and the command server parse it (lists of
// bytes held as bytes), then the arguments of every command of the table
// read from it (no command runs). The text must parse as parse_json parses
// it (unless it nests deeper than any command's arguments), and every command
// must read it with the same answer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "commands/command_binding.hpp"
#include "fuzz_input.hpp"
#include "platform/json_arguments.hpp"

namespace {

// The document with every byte list written out as its numbers.
tavrel::Json expanded(const tavrel::Json& value) {
  if (value.is_binary()) {
    return tavrel::Json(tavrel::Json::array_t(value.get_binary().begin(), value.get_binary().end()));
  }
  if (value.is_array()) {
    tavrel::Json out = tavrel::Json::array();
    for (const auto& element : value) out.push_back(expanded(element));
    return out;
  }
  if (value.is_object()) {
    tavrel::Json out = tavrel::Json::object();
    for (const auto& [key, element] : value.items()) out[key] = expanded(element);
    return out;
  }
  return value;
}

// How many lists and objects the value nests.
std::size_t depth(const tavrel::Json& value) {
  if (!value.is_array() && !value.is_object()) return 0;
  std::size_t inner = 0;
  for (const auto& element : value) inner = std::max(inner, depth(element));
  return inner + 1;
}

[[noreturn]] void differ(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s:\n%s\n----\n%s\n", what, a.c_str(), b.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tavrel::fuzz::text_of(data, size);
  auto as_arguments = tavrel::parse_command_arguments(text);
  auto as_json = tavrel::parse_json(text);
  // Deeper arguments are refused, exactly those.
  if (as_json && depth(*as_json) > tavrel::kMaxCommandArgumentsDepth) {
    if (as_arguments || !tavrel::command_arguments_refused(as_arguments.error())) {
      differ("arguments nested too deep are not refused", as_arguments ? "read" : as_arguments.error().message, "");
    }
    return 0;
  }
  if (as_arguments.has_value() != as_json.has_value()) {
    differ("parse_command_arguments and parse_json disagree", as_arguments ? "read" : as_arguments.error().message,
           as_json ? "read" : as_json.error().message);
  }
  if (!as_arguments) return 0;
  // The kinds of numbers too: 1 and 1.0 compare equal as values.
  const std::string expanded_text = expanded(*as_arguments).dump();
  const std::string json_text = as_json->dump();
  if (expanded_text != json_text) differ("the byte lists read otherwise", expanded_text, json_text);

  const auto payload = tavrel::CommandPayload::of(std::move(*as_arguments));
  const auto plain = tavrel::CommandPayload::of(std::move(*as_json));
  for (const tavrel::CommandRow& row : tavrel::command_table()) {
    const auto failure = tavrel::command_argument_failure(row.name, payload);
    const auto plain_failure = tavrel::command_argument_failure(row.name, plain);
    if (failure != plain_failure) {
      differ(std::string(row.name).c_str(), failure.value_or("(read)"), plain_failure.value_or("(read)"));
    }
  }
  return 0;
}
