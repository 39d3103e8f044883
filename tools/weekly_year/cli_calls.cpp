/*
 * Runs tavrelorrin-cli as one child process per command. A payload is written to payload.json in
 * the scratch folder and passed as an @path argument. The child's standard output is read through
 * a pipe until it closes, and the exit status decides the answer: 0 is success, 1 a failed
 * command. Any other status, a signal, or a failure to write, pipe, spawn or wait goes through
 * fail, which names the step last given to set_step and ends the driver with status 1.
 */
#include "cli_calls.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "platform/files.hpp"

extern char** environ;

namespace tavrel::weekly_year {

namespace {

// The step named in failure messages; it reads "setup" until set_step is first called.
std::string g_step = "setup";

}  // namespace

void set_step(std::string step) { g_step = std::move(step); }

void fail(const std::string& message) {
  // Flushed first so the progress lines already on stdout come out before the failure line on
  // stderr.
  std::cout.flush();
  std::cerr << "weekly-year: FAILED at " << g_step << ": " << message << "\n";
  std::exit(1);
}

CliAnswer Cli::call(const std::string& command, const Json& payload) {
  const std::string text = payload.dump();
  return run(command, &text);
}

CliAnswer Cli::call(const std::string& command) { return run(command, nullptr); }

Json Cli::expect_ok(const std::string& command, const Json& payload) {
  auto answer = call(command, payload);
  if (!answer.ok) fail(command + " failed: " + answer.text);
  return answer.json;
}

Json Cli::expect_ok(const std::string& command) {
  auto answer = call(command);
  if (!answer.ok) fail(command + " failed: " + answer.text);
  return answer.json;
}

CliAnswer Cli::run(const std::string& command, const std::string* payload_text) {
  std::vector<std::string> args{program_.string(), command};
  if (payload_text) {
    // Every payload goes to the same file name, so each call overwrites the one before.
    const auto payload_file = scratch_ / "payload.json";
    if (!write_file_atomic(payload_file, *payload_text)) fail("cannot write " + payload_file.string());
    std::string argument = "@";
    argument += payload_file.string();
    args.push_back(std::move(argument));
  }
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) fail("cannot open a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  // The child keeps only its duplicated stdout. The parent closes its own write end after
  // spawning, so the read loop sees end of file once the child exits.
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    fail("cannot start " + program_.string());
  }
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("lost the CLI process");
  }
  // Status 1 still yields an answer, with ok false; status 2 or above, or a signal, stops the
  // driver.
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) {
    fail("tavrelorrin-cli " + command + " ended abnormally (status " + std::to_string(status) + ")");
  }
  CliAnswer answer;
  answer.ok = WEXITSTATUS(status) == 0;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  answer.text = std::move(out);
  // Output that is not JSON leaves json default-constructed, while text keeps the printed words.
  if (auto parsed = parse_json(answer.text)) answer.json = std::move(*parsed);
  return answer;
}

}  // namespace tavrel::weekly_year
