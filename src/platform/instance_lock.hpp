// One running window per data folder: an exclusive advisory lock (flock) on a
// file in the folder, held while the process lives. The lock goes with the
// process however it ends, so a crash never leaves a stale lock behind, and
// its descriptor is closed on exec, so a restart (or a program the window
// starts) never holds it.
#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace tavrel {

inline constexpr const char* kInstanceLockFileName = "instance.lock";

// Opens (creating it 0600) the regular file a lock is taken on; anything
// else at the name is refused. The descriptor is the caller's to close.
std::expected<int, std::error_code> open_lock_file(const std::filesystem::path& path);

class InstanceLock {
 public:
  // Opens or creates `path` (mode 0600, never through a symbolic link, only
  // a regular file) and takes the lock without waiting. Fails with
  // errc::resource_unavailable_try_again when another process holds it.
  static std::expected<InstanceLock, std::error_code> acquire(const std::filesystem::path& path);

  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tavrel
