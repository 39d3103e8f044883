// The kernel's table of file locks (/proc/locks): which process holds the
// lock of a file or folder and which waits for it, so that a test of waiting
// waits for the waiting itself, never for a stretch of time.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tavrel::testing {

// Whether process `pid` (any process for 0) holds the flock of what `path`
// leads to, or, with `waiting`, waits for it.
inline bool in_flock_table(pid_t pid, const std::filesystem::path& path, bool waiting) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::ifstream table("/proc/locks");
  std::string line;
  // "1: FLOCK  ADVISORY  WRITE 123 fd:01:4567 0 EOF", a waiter with "->"
  // after the number.
  while (std::getline(table, line)) {
    std::istringstream words(line);
    std::string number, kind, advisory, mode, where;
    long owner = 0;
    words >> number >> kind;
    const bool waits = kind == "->";
    if (waits) words >> kind;
    words >> advisory >> mode >> owner >> where;
    if (kind != "FLOCK" || waits != waiting || (pid != 0 && owner != pid)) continue;
    const auto last = where.rfind(':');
    if (last != std::string::npos && where.substr(last + 1) == std::to_string(st.st_ino)) return true;
  }
  return false;
}
inline bool holds_flock(pid_t pid, const std::filesystem::path& path) { return in_flock_table(pid, path, false); }
inline bool waits_for_flock(pid_t pid, const std::filesystem::path& path) { return in_flock_table(pid, path, true); }

// Polls until `done` answers true; false when `limit` passed first (a hang,
// not a pace: the limit is far beyond any loaded machine's time).
template <class Done>
bool poll_until(Done done, std::chrono::seconds limit = std::chrono::seconds(300)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace tavrel::testing
