/*
 * Keeps one random secret key in a file in the app data folder and derives hexadecimal HMAC-SHA256
 * digests from it. load_or_create_secret_key reads the file and writes a fresh key when it is
 * absent or of the wrong length; existing_secret_key only reads and never writes;
 * regenerate_secret_key always writes a new one. Writing goes through a 0600 temporary file that
 * is synced and renamed over the key, followed by a sync of the folder. Every failure becomes
 * secret_key_unavailable with a message naming the step that failed.
 */
#include "inventory_prediction/patient_key.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "app/app_data.hpp"
#include "platform/crypto.hpp"

namespace tavrel {

namespace {

constexpr std::string_view kFolderFailed = "患者キー用のローカル秘密鍵フォルダを作成できませんでした。";
constexpr std::string_view kCreateFailed = "患者キー用のローカル秘密鍵を作成できませんでした。";
constexpr std::string_view kSaveFailed = "患者キー用のローカル秘密鍵を保存できませんでした。";
constexpr std::string_view kReadFailed = "患者キー用のローカル秘密鍵を読み取れませんでした。";

std::unexpected<InventoryError> key_error(std::string_view message) {
  return inventory_error(InventoryErrorCode::secret_key_unavailable, message);
}

// A write may take fewer bytes than asked, so it loops until all are out; an interrupted call is
// retried and any other error gives false.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// What the key file holds: nothing (no file), its bytes, or a read failure.
enum class KeyFileState { absent, present, unreadable };

KeyFileState read_key_file(const std::filesystem::path& path, std::string& bytes) {
  // A link in place of the key file is refused rather than followed.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // A missing file, or a non-folder on its path, reads as absent so that a new key is made; every
  // other failure, including the one O_NOFOLLOW gives for a link, is unreadable and no key is
  // written.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? KeyFileState::absent : KeyFileState::unreadable;
  struct stat st {};
  // A folder, device or other non-regular file is refused as unreadable.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return KeyFileState::unreadable;
  }
  bytes.clear();
  char buf[256];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return KeyFileState::unreadable;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
    // Far past a key's length: the content is not a key, whatever follows.
    if (bytes.size() > 4096) break;
  }
  ::close(fd);
  return KeyFileState::present;
}

}  // namespace

std::string hmac_hex(std::span<const std::uint8_t> key, std::string_view message) {
  return hmac_sha256_hex(key, message);
}

std::string storage_key(std::span<const std::uint8_t> key, std::string_view kind, std::string_view material) {
  std::string message;
  message.reserve(kStorageTag.size() + kind.size() + material.size());
  message += kStorageTag;
  message += kind;
  message += material;
  return hmac_hex(key, message);
}

std::string storage_key(const HmacSha256& hmac, std::string_view kind, std::string_view material) {
  return hmac.hex({kStorageTag, kind, material});
}

InventoryResult<std::filesystem::path> key_path() {
  auto dir = app_data_dir();
  // The app data folder's error keeps its message but takes the key error code.
  if (!dir) return key_error(dir.error().message);
  return *dir / kSecretKeyFileName;
}

InventoryResult<SecretKey> create_secret_key_at(const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return key_error(kFolderFailed);
  }
  SecretKey key{};
  if (!fill_random_bytes(key)) return key_error(kCreateFailed);

  // Written whole into a private temporary file and renamed over the old one,
  // so that an interrupted write never leaves a short key behind.
  std::filesystem::path temp = path;
  temp += ".tmp";
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return key_error(kCreateFailed);
  // fchmod sets exactly 0600 whatever the umask took away; the && chain skips the later steps once
  // one fails.
  bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, key) && ::fsync(fd) == 0;
  // A failing close also counts as a failed save.
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    return key_error(kSaveFailed);
  }
  // Make the rename itself durable; a folder that cannot be synced still
  // holds the new key.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  if (int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return key;
}

InventoryResult<SecretKey> load_or_create_secret_key() {
  auto path = key_path();
  if (!path) return std::unexpected(path.error());
  std::string bytes;
  switch (read_key_file(*path, bytes)) {
    case KeyFileState::absent: return create_secret_key_at(*path);
    case KeyFileState::unreadable: return key_error(kReadFailed);
    case KeyFileState::present: break;
  }
  // A key file of any other length, including an empty one or one cut off past 4096 bytes, is
  // replaced by a fresh key rather than reported.
  if (bytes.size() != SecretKey{}.size()) return create_secret_key_at(*path);
  SecretKey key{};
  // Each char is converted to a byte, so stored bytes above 127 keep their values.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(bytes[i]);
  return key;
}

std::optional<SecretKey> existing_secret_key() {
  auto path = key_path();
  if (!path) return std::nullopt;
  std::string bytes;
  // Any state but a readable file of exactly the key's length gives nullopt; nothing is created.
  if (read_key_file(*path, bytes) != KeyFileState::present || bytes.size() != SecretKey{}.size()) return std::nullopt;
  SecretKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(bytes[i]);
  return key;
}

InventoryResult<SecretKey> regenerate_secret_key() {
  auto path = key_path();
  if (!path) return std::unexpected(path.error());
  // Overwrites the current key even when it is valid.
  return create_secret_key_at(*path);
}

}  // namespace tavrel
