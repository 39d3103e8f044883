// Starting another program with an argument vector (never through a shell),
// and the scheduling of this program's own threads.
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

// Gives the calling thread a low scheduling priority, for work that only
// reads ahead of need: beside the work being waited on it takes only what
// processor time is left over. Threads it starts later inherit the priority.
// Does nothing where threads have no priority of their own.
void lower_thread_priority();

}  // namespace tavrel
