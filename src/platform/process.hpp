// Starting another program with an argument vector (never through a shell).
#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <vector>

namespace tavrel {

struct ProcessExit {
  bool success = false;  // exited normally with status 0
  int status = -1;       // exit status, or -1 when ended by a signal
};

// Runs `program` (looked up on PATH when it has no "/") with `arguments` and
// waits for it to end. Fails only when the program cannot be started.
std::expected<ProcessExit, std::error_code> run_program(const std::string& program,
                                                         const std::vector<std::string>& arguments);

}  // namespace tavrel
