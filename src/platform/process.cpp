/*
 * Runs a child program with posix_spawnp under this process's environment and blocks until it
 * ends, reporting its exit status; separately lowers the calling thread's nice value on Linux.
 */
#include "platform/process.hpp"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tavrel {

std::expected<ProcessExit, std::error_code> run_program(const std::string& program,
                                                         const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return std::unexpected(std::error_code(rc, std::generic_category()));

  int status = 0;
  // waitpid is retried when a signal interrupts it; any other failure is returned as the error.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  ProcessExit exit;
  // A child ended by a signal leaves the defaults: success false and status -1.
  if (WIFEXITED(status)) {
    exit.status = WEXITSTATUS(status);
    exit.success = exit.status == 0;
  }
  return exit;
}

void lower_thread_priority() {
#if defined(__linux__)
  // On Linux a thread's nice value is its own, set through its thread id.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
#endif
}

}  // namespace tavrel
