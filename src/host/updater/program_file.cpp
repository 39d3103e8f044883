#include "host/updater/program_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "host/updater/executable_format.hpp"

namespace tavrel::host {

namespace fs = std::filesystem;

namespace {

std::string not_writable_text(const fs::path& folder) {
  return "プログラムのフォルダ（" + folder.string() +
         "）に書き込めないため、更新をインストールできません。すべての利用者向けにインストールされたプログラムは、"
         "管理者が新しい版を入れ直してください。";
}

bool is_permission_error(int error) { return error == EACCES || error == EPERM || error == EROFS; }

std::string install_failed_text(int error) {
  return "更新をインストールできませんでした（" + std::string(std::strerror(error)) + "）。プログラムは元のままです。";
}

// The hidden name of an install's new file: "." + the program's name +
// ".update-" + digits.
std::string update_file_prefix(const fs::path& program) {
  std::string prefix(1, '.');
  return prefix.append(program.filename().string()).append(".update-");
}

bool is_update_file_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  name.remove_prefix(prefix.size());
  return name.find_first_not_of("0123456789") == std::string_view::npos;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::expected<fs::path, std::string> running_program_path() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty() || !path.is_absolute() || path.string().ends_with(" (deleted)")) {
    return std::unexpected(std::string("実行中のプログラムのファイルが見つかりません。"));
  }
  return path;
}

std::expected<void, std::string> check_program_replaceable(const fs::path& program) {
  const fs::path folder = program.parent_path();
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected("実行中のプログラムのファイル（" + program.string() + "）が見つかりません。");
  }
  // The effective ids decide, as they will for the rename itself; a read-only
  // file system answers EROFS even to the administrator.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return std::unexpected(not_writable_text(folder));
  }
  return {};
}

std::expected<void, std::string> replace_program(const fs::path& program, std::string_view bytes,
                                                 std::string_view platform) {
  if (auto runnable = check_executable_format(bytes, platform); !runnable) return runnable;
  if (auto ok = check_program_replaceable(program); !ok) return ok;
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) return std::unexpected(install_failed_text(errno));

  std::random_device random;
  const fs::path folder = program.parent_path();
  // Hidden, beside the program (the rename must not cross file systems).
  fs::path temp = folder / (update_file_prefix(program) + std::to_string(random()));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    int error = errno;
    return std::unexpected(is_permission_error(error) ? not_writable_text(folder) : install_failed_text(error));
  }
  // Held until the rename, so that another process starting meanwhile does
  // not take the file for a leftover.
  ::flock(fd, LOCK_EX | LOCK_NB);
  int error = 0;
  if (!write_all(fd, bytes)) error = errno ? errno : EIO;
  if (!error && ::fchmod(fd, st.st_mode & 0777) != 0) error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (!error && ::rename(temp.c_str(), program.c_str()) != 0) error = errno;
  ::close(fd);  // flushed already: its answer changes nothing
  if (error) {
    ::unlink(temp.c_str());
    return std::unexpected(is_permission_error(error) ? not_writable_text(folder) : install_failed_text(error));
  }
  // The rename is on disk once the folder is.
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

void remove_update_leftovers(const fs::path& program) {
  const std::string prefix = update_file_prefix(program);
  std::error_code ec;
  for (fs::directory_iterator it(program.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_update_file_name(name, prefix)) continue;
    // Only a file an install made: never a link's target, never a folder.
    int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(it->path().c_str());
    }
    ::close(fd);
  }
}

void restart_program(const fs::path& program, char** argv) { ::execv(program.c_str(), argv); }

}  // namespace tavrel::host
