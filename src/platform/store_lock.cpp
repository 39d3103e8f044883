#include "platform/store_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <utility>

#include "platform/error.hpp"
#include "platform/instance_lock.hpp"

namespace tavrel {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// The locks this thread holds: the descriptor and how many holders each.
struct Held {
  int fd = -1;
  int holders = 0;
  LockMode mode = LockMode::exclusive;
};
thread_local std::map<fs::path, Held> held_here;

}  // namespace

fs::path store_lock_path(const fs::path& store) {
  fs::path name = store.filename();
  if (name.empty()) name = store.parent_path().filename();
  const fs::path parent = store.filename().empty() ? store.parent_path().parent_path() : store.parent_path();
  return parent / (name.native() + ".lock");
}

IoResult<StoreLock> StoreLock::acquire(const fs::path& store) {
  return acquire_file(store_lock_path(store), LockMode::exclusive);
}

IoResult<StoreLock> StoreLock::acquire_file(const fs::path& lock_file, LockMode mode) {
  fs::path key = lock_file;
  if (auto it = held_here.find(key); it != held_here.end()) {
    if (mode == LockMode::exclusive && it->second.mode == LockMode::shared) {
      return std::unexpected(std::make_error_code(std::errc::resource_deadlock_would_occur));
    }
    ++it->second.holders;
    return StoreLock(std::move(key));
  }
  if (key.has_parent_path()) TRY(make_directories(key.parent_path()));
  const int fd = TRY(open_lock_file(key));
  const int operation = mode == LockMode::shared ? LOCK_SH : LOCK_EX;
  while (::flock(fd, operation) != 0) {
    if (errno == EINTR) continue;
    const std::error_code e = last_error();
    ::close(fd);
    return std::unexpected(e);
  }
  held_here.emplace(key, Held{fd, 1, mode});
  return StoreLock(std::move(key));
}

StoreLock::StoreLock(StoreLock&& other) noexcept : key_(std::exchange(other.key_, fs::path())) {}

StoreLock::~StoreLock() {
  if (key_.empty()) return;
  auto it = held_here.find(key_);
  if (it == held_here.end() || --it->second.holders > 0) return;
  // Closing the descriptor releases the lock.
  ::close(it->second.fd);
  held_here.erase(it);
}

}  // namespace tavrel
