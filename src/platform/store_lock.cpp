#include "platform/store_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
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
thread_local std::map<StoreLock::Identity, Held> held_here;

StoreLock::Identity identity_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// Rounds of removing a folder made only to be locked, and those above it,
// while other commands make it again: far more than any such race takes.
constexpr int kRemovalPasses = 100;

}  // namespace

fs::path store_lock_path(const fs::path& store) {
  fs::path name = store.filename();
  if (name.empty()) name = store.parent_path().filename();
  const fs::path parent = store.filename().empty() ? store.parent_path().parent_path() : store.parent_path();
  return parent / (name.native() + ".lock");
}

IoResult<StoreLock> StoreLock::acquire(const fs::path& store) {
  const fs::path lock_file = store_lock_path(store);
  if (lock_file.has_parent_path()) TRY(make_directories(lock_file.parent_path()));
  auto lock = TRY(lock_opened(TRY(open_lock_file(lock_file)), LockMode::exclusive, nullptr));
  return std::move(*lock);
}

IoResult<StoreLock> StoreLock::acquire_folder(const fs::path& folder, LockMode mode, const FolderCheck& check) {
  for (;;) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::unexpected(last_error());
    if (check) {
      if (const std::error_code refused = check(fd)) {
        ::close(fd);
        return std::unexpected(refused);
      }
    }
    if (auto lock = TRY(lock_opened(fd, mode, &folder))) return std::move(*lock);
  }
}

IoResult<std::optional<StoreLock>> StoreLock::lock_opened(int fd, LockMode mode, const fs::path* path) {
  auto refuse = [fd](std::error_code e) {
    ::close(fd);
    return std::unexpected(e);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(last_error());
  const Identity key = identity_of(st);
  if (auto it = held_here.find(key); it != held_here.end()) {
    if (mode == LockMode::exclusive && it->second.mode == LockMode::shared) {
      return refuse(std::make_error_code(std::errc::resource_deadlock_would_occur));
    }
    ::close(fd);
    ++it->second.holders;
    return StoreLock(key);
  }
  const int operation = mode == LockMode::shared ? LOCK_SH : LOCK_EX;
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return refuse(last_error());
  }
  // While this waited the folder may have been removed (one made only to be
  // locked) or replaced: the lock counts only for what the path leads to now.
  struct stat now {};
  if (path && (::stat(path->c_str(), &now) != 0 || identity_of(now) != key)) {
    ::close(fd);
    return std::nullopt;
  }
  held_here.emplace(key, Held{fd, 1, mode});
  return StoreLock(key);
}

void StoreLock::release_removing_empty(std::span<const fs::path> folders) {
  if (!engaged_) return;
  auto it = held_here.find(key_);
  if (folders.empty() || it == held_here.end() || it->second.holders != 1) return release();
  const fs::path& folder = folders.front();
  // Alone now? (A failed change to exclusive may drop the lock; it is
  // released here anyway.)
  const bool alone = ::flock(it->second.fd, LOCK_EX | LOCK_NB) == 0;
  std::error_code ec;
  // Once something is stored it stays, with the folders above it.
  if (alone ? ::rmdir(folder.c_str()) != 0 && errno != ENOENT : !(fs::is_empty(folder, ec) && !ec)) {
    return release();
  }
  release();
  // Left empty, it goes once the others are done: they may not know it was
  // made only to be locked, so this holder waits for them. Another command
  // may make the folder again, in a folder above made by this one, between
  // the removals: each time it goes again once unheld.
  for (int pass = 0; pass < kRemovalPasses; ++pass) {
    if (pass > 0 || !alone) {
      if (auto last = acquire_folder(folder, LockMode::exclusive); last && ::rmdir(folder.c_str()) != 0) return;
    }
    for (const auto& above : folders.subspan(1)) ::rmdir(above.c_str());
    if (folders.size() == 1 || !path_exists(folders.back())) return;
  }
}

StoreLock::StoreLock(StoreLock&& other) noexcept
    : key_(other.key_), engaged_(std::exchange(other.engaged_, false)) {}

StoreLock::~StoreLock() { release(); }

void StoreLock::release() {
  if (!std::exchange(engaged_, false)) return;
  auto it = held_here.find(key_);
  if (it == held_here.end() || --it->second.holders > 0) return;
  // Closing the descriptor releases the lock.
  ::close(it->second.fd);
  held_here.erase(it);
}

}  // namespace tavrel
