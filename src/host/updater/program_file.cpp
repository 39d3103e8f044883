#include "host/updater/program_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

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

std::expected<void, std::string> replace_program(const fs::path& program, std::string_view bytes) {
  if (auto ok = check_program_replaceable(program); !ok) return ok;
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) return std::unexpected(install_failed_text(errno));

  std::random_device random;
  const fs::path folder = program.parent_path();
  // Hidden, beside the program (the rename must not cross file systems).
  std::string name = ".";
  name.append(program.filename().string()).append(".update-").append(std::to_string(random()));
  fs::path temp = folder / name;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    int error = errno;
    return std::unexpected(is_permission_error(error) ? not_writable_text(folder) : install_failed_text(error));
  }
  int error = 0;
  if (!write_all(fd, bytes)) error = errno ? errno : EIO;
  if (!error && ::fchmod(fd, st.st_mode & 0777) != 0) error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(temp.c_str(), program.c_str()) != 0) error = errno;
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

void restart_program(const fs::path& program, char** argv) { ::execv(program.c_str(), argv); }

}  // namespace tavrel::host
