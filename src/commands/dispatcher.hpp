// The one entry through which the window and the command-line driver reach
// every back-end command: a name and a payload in, one answer out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json.hpp"

namespace tavrel {

// The argument payload of one call: a JSON value, or raw bytes (which no
// command of the table reads).
struct CommandPayload {
  std::optional<Json> json;

  static CommandPayload of(Json value) { return CommandPayload{std::move(value)}; }
  static CommandPayload raw_bytes() { return CommandPayload{std::nullopt}; }
};

// Success carries the result's compact JSON; failure carries the error value:
// a CommandError object, or a JSON string in the dispatcher's own words when
// the name is unknown or an argument cannot be read.
struct CommandAnswer {
  bool ok = false;
  std::string json;
};

CommandAnswer dispatch_command(std::string_view name, const CommandPayload& payload);

// The reading of a call's arguments alone, as dispatch_command reads them
// before it runs anything: the error answer it would give (an unknown name
// or the first argument that does not read), or nothing when the command
// would run.
std::optional<std::string> command_argument_failure(std::string_view name, const CommandPayload& payload);

}  // namespace tavrel
