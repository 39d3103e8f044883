// Driver processes held at one barrier and released together, for the tests
// of writes from several processes at once.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tavrel::testing {

// Another build of the driver and another number of processes can be
// measured the same way (TAVREL_CONCURRENT_CLI, TAVREL_CONCURRENT_PROCESSES).
inline const char* driver() {
  const char* other = std::getenv("TAVREL_CONCURRENT_CLI");
  return other && *other ? other : TAVREL_CLI_PATH;
}
inline int process_count() {
  const char* n = std::getenv("TAVREL_CONCURRENT_PROCESSES");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 8;
}

// One driver call: a command and its payload.
struct DriverCall {
  std::string command;
  std::string payload;
};

// Runs each call in a driver process, the processes released together, and
// `beside` in this process at the same moment. Answers, per call, whether
// its process reported success.
inline std::vector<bool> run_calls_together(const std::vector<DriverCall>& calls,
                                            const std::function<void()>& beside = [] {}) {
  std::vector<bool> succeeded(calls.size(), false);
  int barrier[2];
  if (::pipe(barrier) != 0) return succeeded;
  const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::vector<pid_t> children;
  for (const auto& call : calls) {
    // Everything the child needs is made before the fork: between fork and
    // exec it only waits and redirects.
    std::vector<std::string> args{driver(), call.command, call.payload};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(barrier[1]);
      char byte;
      while (::read(barrier[0], &byte, 1) < 0) {
      }
      ::dup2(quiet, STDOUT_FILENO);
      ::dup2(quiet, STDERR_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    children.push_back(pid);
  }
  ::close(barrier[0]);
  ::close(barrier[1]);  // every child reads the end of the pipe now
  beside();
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (children[i] <= 0) continue;
    int status = 0;
    ::waitpid(children[i], &status, 0);
    succeeded[i] = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  ::close(quiet);
  return succeeded;
}

// The same for one command with a payload per process; answers how many
// reported success.
inline int run_together(const std::string& command, const std::vector<std::string>& payloads,
                        const std::function<void()>& beside) {
  std::vector<DriverCall> calls;
  for (const auto& payload : payloads) calls.push_back({command, payload});
  int count = 0;
  for (bool ok : run_calls_together(calls, beside)) count += ok;
  return count;
}

}  // namespace tavrel::testing
