/*
 * Each name is looked up in command_table. Failures become the JSON error values the caller
 * receives. command_argument_failure runs only the argument reading of the same row, so a call can
 * be checked without being run.
 */
#include "commands/dispatcher.hpp"

#include "commands/command_binding.hpp"

namespace tavrel {

namespace binding {

std::string json_string(std::string_view text) {
  JsonWriter w;
  w.string(text);
  return w.take();
}

CommandAnswer failure_answer(const CommandError& error) {
  JsonWriter w;
  write_json(w, error);
  return CommandAnswer{false, w.take()};
}

}  // namespace binding

// Rows are searched in order and the first row with this name runs. An unknown name answers
// ok=false with a plain JSON string, not a CommandError object.
CommandAnswer dispatch_command(std::string_view name, const CommandPayload& payload) {
  for (const CommandRow& row : command_table()) {
    if (row.name == name) return row.run(row, payload);
  }
  return CommandAnswer{false, binding::json_string("Command " + std::string(name) + " not found")};
}

std::optional<std::string> command_argument_failure(std::string_view name, const CommandPayload& payload) {
  for (const CommandRow& row : command_table()) {
    if (row.name != name) continue;
    if (auto failure = row.read_arguments(row, payload)) return binding::json_string(*failure);
    return std::nullopt;
  }
  return binding::json_string("Command " + std::string(name) + " not found");
}

}  // namespace tavrel
