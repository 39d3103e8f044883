#include "platform/store_index.hpp"

#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <system_error>
#include <vector>

#include "platform/file_limits.hpp"
#include "platform/files.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "TVRLIDX1";
constexpr std::string_view kEntryExtension = ".idx";

void put_u64(std::string& out, std::uint64_t v) {
  char bytes[8];
  std::memcpy(bytes, &v, sizeof bytes);
  out.append(bytes, sizeof bytes);
}

std::uint64_t get_u64(const char* at) {
  std::uint64_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

std::uint32_t checksum(std::string_view bytes) {
  uLong crc = ::crc32_z(0L, Z_NULL, 0);
  crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  return static_cast<std::uint32_t>(crc);
}

// Everything that must match before the payload: magic, kind, version and
// the stored file's identity.
std::string entry_head(std::string_view kind, std::uint32_t version, const FileIdentity& id) {
  std::string head(kMagic);
  head += static_cast<char>(kind.size());
  head += kind;
  put_u64(head, version);
  put_u64(head, id.device);
  put_u64(head, id.inode);
  put_u64(head, id.size);
  put_u64(head, static_cast<std::uint64_t>(id.modified_ns));
  put_u64(head, static_cast<std::uint64_t>(id.changed_ns));
  return head;
}

}  // namespace

std::optional<FileIdentity> stored_file_identity(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
#if defined(__APPLE__)
  id.modified_ns = static_cast<std::int64_t>(st.st_mtimespec.tv_sec) * 1'000'000'000 + st.st_mtimespec.tv_nsec;
  id.changed_ns = static_cast<std::int64_t>(st.st_ctimespec.tv_sec) * 1'000'000'000 + st.st_ctimespec.tv_nsec;
#else
  id.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  id.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
#endif
  return id;
}

fs::path store_index_root(const fs::path& store_folder) {
  return store_folder.parent_path() / kStoreIndexFolder;
}

StoreIndex::StoreIndex(const fs::path& store_folder, std::string_view kind, std::uint32_t version)
    : store_folder_(store_folder),
      folder_(store_index_root(store_folder) / store_folder.filename()),
      kind_(kind),
      version_(version) {}

fs::path StoreIndex::entry_path(const fs::path& file) const {
  return folder_ / (file.filename().string() + std::string(kEntryExtension));
}

std::optional<std::string> StoreIndex::find(const fs::path& file, const FileIdentity& identity) const {
  auto bytes = read_file(entry_path(file), file_limits::stored_record);
  if (!bytes) return std::nullopt;
  const std::string head = entry_head(kind_, version_, identity);
  const std::size_t fixed = head.size() + 8 + 4;
  if (bytes->size() < fixed || std::string_view(*bytes).substr(0, head.size()) != head) return std::nullopt;
  const std::uint64_t length = get_u64(bytes->data() + head.size());
  if (length != bytes->size() - fixed) return std::nullopt;
  std::uint32_t stored_sum;
  std::memcpy(&stored_sum, bytes->data() + bytes->size() - 4, 4);
  if (checksum(std::string_view(*bytes).substr(0, bytes->size() - 4)) != stored_sum) return std::nullopt;
  bytes->resize(bytes->size() - 4);
  bytes->erase(0, head.size() + 8);
  return std::move(*bytes);
}

void StoreIndex::record(const fs::path& file, const FileIdentity& identity, std::string_view payload) const {
  if (!make_directories(folder_)) return;
  std::string bytes = entry_head(kind_, version_, identity);
  put_u64(bytes, payload.size());
  bytes.append(payload);
  const std::uint32_t sum = checksum(bytes);
  bytes.append(reinterpret_cast<const char*>(&sum), sizeof sum);
  (void)write_file_atomic(entry_path(file), bytes, FileAccess::owner_only);
}

void StoreIndex::prune() const {
  std::error_code ec;
  fs::directory_iterator it(folder_, ec);
  if (ec) return;
  std::vector<fs::path> gone;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    if (!name.ends_with(kEntryExtension)) {
      gone.push_back(it->path());
      continue;
    }
    const fs::path stored = store_folder_ / name.substr(0, name.size() - kEntryExtension.size());
    std::error_code missing;
    if (!fs::exists(fs::symlink_status(stored, missing))) gone.push_back(it->path());
  }
  for (const auto& entry : gone) fs::remove(entry, ec);
}

void clear_store_index(const fs::path& store_folder) {
  std::error_code ec;
  fs::remove_all(store_index_root(store_folder) / store_folder.filename(), ec);
}

}  // namespace tavrel
