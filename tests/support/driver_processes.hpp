// Driver processes held at one barrier and released together, for the tests
// of writes from several processes at once.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// How a driver process ended: whether it reported success, and its answer
// when its output was kept.
struct DriverOutcome {
  bool ok = false;
  std::string answer;
};

// Runs each call in a driver process, the processes released together, and
// `beside` in this process at the same moment. Answers, per call, how its
// process ended; the answers are kept in `answers_dir` when one is given.
inline std::vector<DriverOutcome> run_calls_together(const std::vector<DriverCall>& calls,
                                                     const std::function<void()>& beside = [] {},
                                                     const std::filesystem::path& answers_dir = {}) {
  std::vector<DriverOutcome> outcomes(calls.size());
  int barrier[2];
  if (::pipe(barrier) != 0) return outcomes;
  const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto answer_file = [&](std::size_t i) { return answers_dir / ("answer" + std::to_string(i)); };
  std::vector<pid_t> children;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto& call = calls[i];
    const int out = answers_dir.empty()
                        ? -1
                        : ::open(answer_file(i).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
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
      ::dup2(out >= 0 ? out : quiet, STDOUT_FILENO);
      ::dup2(quiet, STDERR_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (out >= 0) ::close(out);
    children.push_back(pid);
  }
  ::close(barrier[0]);
  ::close(barrier[1]);  // every child reads the end of the pipe now
  beside();
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (children[i] <= 0) continue;
    int status = 0;
    ::waitpid(children[i], &status, 0);
    outcomes[i].ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!answers_dir.empty()) {
      std::ifstream in(answer_file(i), std::ios::binary);
      outcomes[i].answer.assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  ::close(quiet);
  return outcomes;
}

// The same for one command with a payload per process; answers how many
// reported success.
inline int run_together(const std::string& command, const std::vector<std::string>& payloads,
                        const std::function<void()>& beside) {
  std::vector<DriverCall> calls;
  for (const auto& payload : payloads) calls.push_back({command, payload});
  int count = 0;
  for (const auto& outcome : run_calls_together(calls, beside)) count += outcome.ok;
  return count;
}

}  // namespace tavrel::testing
