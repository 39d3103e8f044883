#include "platform/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/file_limits.hpp"

namespace tavrel {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

IoResult<ReadableFile> ReadableFile::open(const fs::path& path, const FileReadRules& rules) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer, for ever.
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (rules.stored) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::unexpected(last_error());
  auto refuse = [fd](std::error_code e) {
    ::close(fd);
    return std::unexpected(e);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(last_error());
  if (S_ISDIR(st.st_mode)) return refuse(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(st.st_mode)) return refuse(std::make_error_code(std::errc::not_supported));
  if (static_cast<std::uint64_t>(st.st_size) > rules.max_bytes) {
    return refuse(std::make_error_code(std::errc::file_too_large));
  }
  // A regular file is read in the usual blocking way from here on.
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return refuse(last_error());
  return ReadableFile(fd, static_cast<std::uint64_t>(st.st_size), rules.max_bytes);
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), left_(other.left_) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    left_ = other.left_;
  }
  return *this;
}

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) ::close(fd_);
}

// A page past the limit is asked for, to tell a file grown past it (one byte
// would do, but some files of /proc answer only reads of whole records).
constexpr std::uint64_t kPast = 4096;

IoResult<std::size_t> ReadableFile::read_some(char* buffer, std::size_t room) {
  const std::uint64_t allowed = left_ > UINT64_MAX - kPast ? UINT64_MAX : left_ + kPast;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(room, allowed));
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (static_cast<std::uint64_t>(n) > left_) return std::unexpected(std::make_error_code(std::errc::file_too_large));
    left_ -= static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
  }
}

namespace {

// Makes `out` hold `room` bytes, its first `size` kept, in no more memory
// than that: the string's own growth would round a step of less than its
// capacity up to twice the capacity, so such a step moves the text into a
// string made to measure.
void make_room(std::string& out, std::size_t size, std::size_t room) {
  if (room <= out.capacity() || room >= 2 * out.capacity()) return;
  std::string exact;
  exact.resize_and_overwrite(room, [&](char* data, std::size_t) {
    std::memcpy(data, out.data(), size);
    return size;
  });
  out.swap(exact);
}

}  // namespace

IoResult<void> read_file_into(const fs::path& path, std::string& out, const FileReadRules& rules) {
  out.clear();
  auto file = TRY(ReadableFile::open(path, rules));
  // Straight into the buffer; a file that grows meanwhile is read to its end
  // (or to its limit). The buffer never holds more than the limit and the
  // page read past it, also for a file that reports no size (of /proc).
  const std::uint64_t most = rules.max_bytes > SIZE_MAX - kPast ? SIZE_MAX : rules.max_bytes + kPast;
  const std::size_t limit = static_cast<std::size_t>(most);
  std::size_t size = 0;
  std::size_t room = std::min<std::size_t>(
      file.size() > 0 ? static_cast<std::size_t>(file.size()) + 1 : std::size_t{1} << 16, limit);
  for (;;) {
    // Doubled, the last step straight to the limit.
    if (size == room) room = room > limit / 4 ? limit : room * 2;
    make_room(out, size, room);
    IoResult<std::size_t> got;
    out.resize_and_overwrite(room, [&](char* data, std::size_t) {
      got = file.read_some(data + size, room - size);
      return size + got.value_or(0);
    });
    if (!got) {
      out.clear();
      return std::unexpected(got.error());
    }
    if (*got == 0) break;
    size += *got;
  }
  return {};
}

IoResult<std::string> read_file(const fs::path& path, const FileReadRules& rules) {
  std::string data;
  TRY(read_file_into(path, data, rules));
  return data;
}

IoResult<std::string> read_file(const fs::path& path) { return read_file(path, file_limits::any_file); }

bool path_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

IoResult<void> make_directories(const fs::path& path, std::vector<fs::path>* made) {
  // Each missing folder from the top down, so that every one is made 0700
  // (create_directories would make them 0777 less the umask).
  std::error_code ec;
  if (fs::is_directory(path, ec)) return {};
  fs::path part_path;
  for (const auto& part : path) {
    part_path /= part;
    if (::mkdir(part_path.c_str(), 0700) == 0) {
      if (made) made->push_back(part_path);
      continue;
    }
    if (errno == EEXIST) continue;
    // A folder above that cannot be made may exist already (a parent the
    // user cannot write to); only the folder itself must come to exist.
    const std::error_code error = last_error();
    if ((error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
         error == std::errc::read_only_file_system) &&
        part_path != path && fs::is_directory(part_path, ec)) {
      continue;
    }
    return std::unexpected(error);
  }
  if (!fs::is_directory(path, ec)) {
    return std::unexpected(ec ? ec : std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

namespace {

// Taken when the program is loaded, before any command can write.
const std::chrono::system_clock::time_point process_start = std::chrono::system_clock::now();

bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Writes what `produce` hands over into `fd`; the first failure's error.
std::error_code fill_file(int fd, const FileBytesProducer& produce) {
  std::error_code e;
  const bool produced = produce([&](std::string_view bytes) {
    if (write_all(fd, bytes)) return true;
    e = last_error();
    return false;
  });
  if (!produced && !e) e = std::make_error_code(std::errc::operation_canceled);
  return e;
}

// Makes a rename, link or removal in the folder of `path` durable. A file
// system that cannot sync folders still holds the change.
void sync_folder_of(const fs::path& path) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// A new file beside `path` under a name no one else uses, created without
// following links: what stands at a guessed name is never written through.
// It is locked (flock) while it is written, so that a clean-up of leftovers
// can tell it from one whose writer was killed.
struct TempFile {
  fs::path path;
  int fd = -1;
};

IoResult<TempFile> create_temp_beside(const fs::path& path, FileAccess access) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  const mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path temp = path;
    temp += std::string(kTempFileMarker) + std::to_string(::getpid()) + "-" + std::to_string(rng() % 1000000000);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
      // A clean-up in another process may be holding the new file's lock to
      // look at it; the lock is waited for, and a file it removed meanwhile
      // is given up for another name.
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      struct stat st {};
      if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return TempFile{std::move(temp), fd};
      ::close(fd);
      continue;
    }
    if (errno != EEXIST) return std::unexpected(last_error());
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

// Fills the temporary file and flushes it to disk; on failure the file is
// closed and removed. A written file stays open, and so locked, until it is
// published (close_published): another process's clean-up of leftovers,
// started after it was written, would otherwise take it for a killed
// writer's between the close and the rename.
IoResult<TempFile> written_temp_beside(const fs::path& path, const FileBytesProducer& produce, FileAccess access) {
  auto temp = TRY(create_temp_beside(path, access));
  std::error_code e = fill_file(temp.fd, produce);
  if (!e && ::fsync(temp.fd) != 0) e = last_error();
  if (e) {
    ::close(temp.fd);
    ::unlink(temp.path.c_str());
    return std::unexpected(e);
  }
  return temp;
}

// Releases a written temporary file once it is published or removed.
void close_published(TempFile& temp) {
  if (temp.fd >= 0) ::close(temp.fd);
  temp.fd = -1;
}

// Publishes the written file `temp` as `path` only when the name is free.
// link() fails when the name is taken; where the file system has no hard
// links, a rename that never replaces stands in. On failure `temp` stays, for
// another name.
std::error_code publish_new(const fs::path& temp, const fs::path& path) {
  if (::link(temp.c_str(), path.c_str()) == 0) {
    ::unlink(temp.c_str());
    return {};
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return last_error();
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return {};
  std::error_code e = last_error();
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    // Neither is offered (some removable media): the name is taken by an
    // exclusive creation and the written file renamed over it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      if (::rename(temp.c_str(), path.c_str()) == 0) return {};
      e = last_error();
      ::unlink(path.c_str());
    } else {
      e = last_error();
    }
  }
  return e;
}

// A stored file's folder is cleared of what killed writes left there before
// this process first writes into it.
void sweep_before_first_write(const fs::path& path, FileAccess access) {
  if (access != FileAccess::owner_only) return;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  {
    static std::mutex swept_mutex;
    static std::set<fs::path> swept;
    std::lock_guard guard(swept_mutex);
    if (!swept.insert(folder).second) return;
  }
  remove_leftover_temp_files(folder, LeftoverAge::before_this_process);
}

}  // namespace

IoResult<void> write_file_atomic(const fs::path& path, std::string_view bytes, FileAccess access) {
  return write_file_atomic_from(path, [&](const auto& write) { return write(bytes); }, access);
}

IoResult<void> write_file_atomic_from(const fs::path& path, const FileBytesProducer& produce, FileAccess access) {
  sweep_before_first_write(path, access);
  auto temp = TRY(written_temp_beside(path, produce, access));
  if (::rename(temp.path.c_str(), path.c_str()) != 0) {
    std::error_code e = last_error();
    ::unlink(temp.path.c_str());
    close_published(temp);
    return std::unexpected(e);
  }
  close_published(temp);
  sync_folder_of(path);
  return {};
}

IoResult<void> write_file_exclusive(const fs::path& path, std::string_view bytes, FileAccess access) {
  return write_file_exclusive_from(path, [&](const auto& write) { return write(bytes); }, access);
}

IoResult<void> write_file_exclusive_from(const fs::path& path, const FileBytesProducer& produce, FileAccess access) {
  TRY(write_file_exclusive_first_free(std::span(&path, 1), produce, access));
  return {};
}

IoResult<std::size_t> write_file_exclusive_first_free(std::span<const fs::path> names,
                                                      const FileBytesProducer& produce, FileAccess access) {
  // Names already taken are passed before anything is written.
  std::size_t at = 0;
  struct stat st {};
  while (at < names.size() && ::lstat(names[at].c_str(), &st) == 0) ++at;
  if (at == names.size()) return std::unexpected(std::make_error_code(std::errc::file_exists));
  sweep_before_first_write(names[at], access);
  auto temp = TRY(written_temp_beside(names[at], produce, access));
  std::error_code e;
  for (; at < names.size(); ++at) {
    e = publish_new(temp.path, names[at]);
    if (e != std::errc::file_exists) break;
  }
  if (e) ::unlink(temp.path.c_str());
  close_published(temp);
  if (e) return std::unexpected(e);
  sync_folder_of(names[at]);
  return at;
}

IoResult<void> remove_file_if_exists(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  return {};
}


std::optional<long long> temp_file_writer(std::string_view name) {
  const auto marker = name.rfind(kTempFileMarker);
  if (marker == std::string_view::npos || marker == 0) return std::nullopt;
  const std::string_view rest = name.substr(marker + kTempFileMarker.size());
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return std::nullopt;
  const auto digits = [](std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) return std::nullopt;
  long long pid = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
  if (ec != std::errc() || end != rest.data() + dash) return std::nullopt;
  return pid;
}

std::uint64_t remove_leftover_temp_files(const fs::path& folder, LeftoverAge age) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  std::vector<std::pair<fs::path, long long>> candidates;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (auto pid = temp_file_writer(it->path().filename().native())) candidates.emplace_back(it->path(), *pid);
  }
  std::uint64_t removed = 0;
  for (const auto& [path, pid] : candidates) {
    // Our own writes in flight on another thread stay.
    if (pid == ::getpid()) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    bool leftover = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (leftover && age == LeftoverAge::before_this_process) {
      // A writer that still runs would have touched its file since we
      // started; an old file of a live PID is one whose number was reused.
      const auto modified = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
      leftover = !process_alive(static_cast<pid_t>(pid)) || modified < process_start;
    }
    // Removed while we hold its lock: no writer can be taking it up.
    if (leftover && ::unlink(path.c_str()) == 0) ++removed;
    ::close(fd);
  }
  return removed;
}

}  // namespace tavrel
