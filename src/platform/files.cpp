#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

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

IoResult<void> read_file_into(const fs::path& path, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    auto e = last_error();
    ::close(fd);
    return std::unexpected(e);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  }
  // Straight into the buffer; a file that grows meanwhile is read to its end.
  std::size_t size = 0;
  std::size_t room = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : std::size_t{1} << 16;
  for (;;) {
    if (size == room) room *= 2;
    ssize_t n = 0;
    out.resize_and_overwrite(room, [&](char* data, std::size_t) {
      n = ::read(fd, data + size, room - size);
      return size + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    });
    if (n < 0) {
      if (errno == EINTR) continue;
      auto e = last_error();
      ::close(fd);
      out.clear();
      return std::unexpected(e);
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return {};
}

IoResult<std::string> read_file(const fs::path& path) {
  std::string data;
  if (auto read = read_file_into(path, data); !read) return std::unexpected(read.error());
  return data;
}

bool path_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

IoResult<void> make_directories(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return std::unexpected(ec);
  return {};
}

namespace {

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

}  // namespace

IoResult<void> write_file_atomic(const fs::path& path, std::string_view bytes) {
  return write_file_atomic_from(path, [&](const auto& write) { return write(bytes); });
}

IoResult<void> write_file_atomic_from(const fs::path& path, const FileBytesProducer& produce) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = path;
    temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rng() % 1000000000);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno != EEXIST) return std::unexpected(last_error());
  }
  if (fd < 0) return std::unexpected(std::make_error_code(std::errc::file_exists));
  std::error_code e = fill_file(fd, produce);
  bool ok = !e;
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    e = last_error();
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = last_error();
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    e = last_error();
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return std::unexpected(e);
  }
  return {};
}

IoResult<void> write_file_exclusive(const fs::path& path, std::string_view bytes) {
  return write_file_exclusive_from(path, [&](const auto& write) { return write(bytes); });
}

IoResult<void> write_file_exclusive_from(const fs::path& path, const FileBytesProducer& produce) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(last_error());
  std::error_code e = fill_file(fd, produce);
  bool ok = !e;
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = last_error();
  }
  if (!ok) {
    ::unlink(path.c_str());
    return std::unexpected(e);
  }
  return {};
}

IoResult<void> remove_file_if_exists(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  return {};
}

}  // namespace tavrel
