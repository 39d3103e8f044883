#include "claims/patient_key.hpp"

#include <optional>

#include "records/app_data.hpp"
#include "platform/crypto.hpp"
#include "platform/file_limits.hpp"
#include "platform/files.hpp"
#include "platform/store_lock.hpp"

namespace tavrel {

namespace {

constexpr std::string_view kFolderFailed = "患者キー用のローカル秘密鍵フォルダを作成できませんでした。";
constexpr std::string_view kCreateFailed = "患者キー用のローカル秘密鍵を作成できませんでした。";
constexpr std::string_view kSaveFailed = "患者キー用のローカル秘密鍵を保存できませんでした。";
constexpr std::string_view kReadFailed = "患者キー用のローカル秘密鍵を読み取れませんでした。";

std::unexpected<Error> key_error(std::string_view message) {
  return fail(ErrorCode::secret_key_unavailable, message);
}

// What the key file holds: nothing (no file), a key, something else (a
// wrong length), or it cannot be read.
enum class KeyFileState { absent, key, not_a_key, unreadable };

KeyFileState read_key_file(const std::filesystem::path& path, SecretKey& key) {
  // A link in place of the key file is refused rather than followed, and so
  // is anything but a regular file.
  auto bytes = read_file(path, file_limits::key_file);
  if (!bytes) {
    const std::error_code e = bytes.error();
    if (e == std::errc::no_such_file_or_directory || e == std::errc::not_a_directory) return KeyFileState::absent;
    // Far past a key's length: the content is not a key, whatever follows.
    if (e == std::errc::file_too_large) return KeyFileState::not_a_key;
    return KeyFileState::unreadable;
  }
  if (bytes->size() != key.size()) return KeyFileState::not_a_key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>((*bytes)[i]);
  return KeyFileState::key;
}

std::string_view key_bytes(const SecretKey& key) {
  return {reinterpret_cast<const char*>(key.data()), key.size()};
}

Result<SecretKey> replace_damaged_key(const std::filesystem::path& path);

// The key of a folder that has none yet. Several processes may get here at
// once (two windows, the window and the command line): each publishes its
// own key under the name only if the name is still free, so exactly one
// wins, and every one of them then uses the key on disk.
// A file found damaged right after is replaced when `replace_damaged`.
Result<SecretKey> create_first_key(const std::filesystem::path& path, bool replace_damaged) {
  if (path.has_parent_path() && !make_directories(path.parent_path())) return key_error(kFolderFailed);
  SecretKey mine{};
  if (!fill_random_bytes(mine)) return key_error(kCreateFailed);
  auto published = write_file_exclusive(path, key_bytes(mine), FileAccess::owner_only);
  if (!published && published.error() != std::errc::file_exists) return key_error(kSaveFailed);
  SecretKey key{};
  switch (read_key_file(path, key)) {
    case KeyFileState::key: return key;
    case KeyFileState::not_a_key:
      if (replace_damaged) return replace_damaged_key(path);
      break;
    case KeyFileState::absent:
    case KeyFileState::unreadable: break;
  }
  return key_error(kReadFailed);
}

// Replaces a key file that holds no key. Replacers take turns on the key's
// own lock (the data folder's is held shared by every command) and look
// again first, so a key that another one has just written is kept, not
// replaced a second time.
Result<SecretKey> replace_damaged_key(const std::filesystem::path& path) {
  // Without the lock the file is still replaced whole; only a second
  // replacement of a key just written could follow.
  const auto lock = StoreLock::acquire(path);
  SecretKey key{};
  switch (read_key_file(path, key)) {
    case KeyFileState::key: return key;
    case KeyFileState::absent: return create_first_key(path, false);
    case KeyFileState::not_a_key: return create_secret_key_at(path);
    case KeyFileState::unreadable: break;
  }
  return key_error(kReadFailed);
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

Result<std::filesystem::path> key_path() {
  auto dir = app_data_dir();
  if (!dir) return key_error(dir.error().message);
  return *dir / kSecretKeyFileName;
}

Result<SecretKey> create_secret_key_at(const std::filesystem::path& path) {
  if (path.has_parent_path() && !make_directories(path.parent_path())) return key_error(kFolderFailed);
  SecretKey key{};
  if (!fill_random_bytes(key)) return key_error(kCreateFailed);
  // Written whole into a private temporary file and renamed over the old one,
  // so that an interrupted write never leaves a short key behind.
  if (!write_file_atomic(path, key_bytes(key), FileAccess::owner_only)) return key_error(kSaveFailed);
  return key;
}

Result<SecretKey> load_or_create_secret_key() {
  auto path = TRY(key_path());
  SecretKey key{};
  switch (read_key_file(path, key)) {
    case KeyFileState::key: return key;
    case KeyFileState::absent: return create_first_key(path, true);
    case KeyFileState::not_a_key: return replace_damaged_key(path);
    case KeyFileState::unreadable: break;
  }
  return key_error(kReadFailed);
}

std::optional<SecretKey> existing_secret_key() {
  auto path = key_path();
  if (!path) return std::nullopt;
  SecretKey key{};
  if (read_key_file(*path, key) != KeyFileState::key) return std::nullopt;
  return key;
}

Result<SecretKey> regenerate_secret_key() {
  auto path = TRY(key_path());
  return create_secret_key_at(path);
}

}  // namespace tavrel
