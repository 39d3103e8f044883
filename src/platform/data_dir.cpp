/*
 * Finds the per-user data folder and closes a folder of the user's own to other users. On Linux
 * the path comes from an absolute XDG_DATA_HOME, otherwise from the home folder; the home folder
 * is read from HOME, falling back to the password database. The path form of make_data_dir_private
 * opens the folder, passes the descriptor to the descriptor form, then closes it. The descriptor
 * form judges the owner and mode and clears the group and other bits where it may.
 */
#include "platform/data_dir.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tavrel {

namespace {

std::optional<std::filesystem::path> home_dir() {
  // HOME wins even when it differs from the password entry; an empty HOME falls through to the
  // lookup.
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  struct passwd pw {};
  struct passwd* result = nullptr;
  // Holds the strings of the password entry; an entry that does not fit makes getpwuid_r fail, and
  // no folder is found.
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_dir &&
      *result->pw_dir) {
    return std::filesystem::path(result->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> platform_app_data_dir() {
#if defined(__APPLE__)
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / "Library" / "Application Support" / "jp.Tavrel.TavrelOrrin";
#else
  // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg) / "tavrelorrin";
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / "tavrelorrin";
#endif
}

DataDirAccess make_data_dir_private(int fd) {
  struct stat st {};
  // A failed fstat is reported as another user's too. The owner is compared with the effective
  // user, not the real one.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return DataDirAccess::other_owner;
  // No group or other bits, as in 0700 or 0500, needs no change.
  if ((st.st_mode & 077) == 0) return DataDirAccess::users_alone;
  // Reading the folder is enough to hold its lock, writing to plant files.
  if ((st.st_mode & S_ISVTX) != 0 || ::fchmod(fd, st.st_mode & 0700) != 0) return DataDirAccess::open_to_others;
  // Reached after fchmod kept only the owner bits, e.g. 0775 became 0700.
  return DataDirAccess::users_alone;
}

std::expected<DataDirAccess, std::error_code> make_data_dir_private(const std::filesystem::path& dir) {
  // O_DIRECTORY makes anything but a folder fail with its error; O_CLOEXEC keeps the descriptor
  // out of started programs.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const std::error_code error(errno, std::generic_category());
    // A folder the user may not open may still be told another user's.
    struct stat st {};
    // stat needs only search permission on the folders above, not on the folder itself. Any other
    // error, such as ENOENT, is returned as it is.
    if (error == std::errc::permission_denied && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid != ::geteuid()) {
      return DataDirAccess::other_owner;
    }
    return std::unexpected(error);
  }
  const DataDirAccess access = make_data_dir_private(fd);
  ::close(fd);
  return access;
}

}  // namespace tavrel
