/*
 * Opens the lock file so that only a regular file is ever locked, then takes an exclusive flock on
 * it without waiting. An InstanceLock owns its descriptor; moving hands it over, and the
 * destructor closes it, which releases the lock.
 */
#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavrel {

namespace {

// Read errno at once, before any later call can change it.
std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::expected<int, std::error_code> open_lock_file(const std::filesystem::path& path) {
  // Non-blocking open: a FIFO planted at the name cannot hold the caller up.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved before close(), which may itself set errno.
    const std::error_code e = last_error();
    ::close(fd);
    return std::unexpected(e);
  }
  // A directory, FIFO or device at the name is refused, leaving the descriptor closed.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  return fd;
}

std::expected<InstanceLock, std::error_code> InstanceLock::acquire(const std::filesystem::path& path) {
  auto opened = open_lock_file(path);
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  // Wrapped before flock so that every failing return below closes the descriptor.
  InstanceLock lock(fd);
  // A signal during the attempt only retries; EWOULDBLOCK means another process already holds the
  // lock.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::unexpected(last_error());
  }
  return lock;
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    // The descriptor held before is closed, dropping its lock. A self-move changes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tavrel
