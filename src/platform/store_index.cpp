/*
 * Keeps cache entries beside a store folder, each made of a head, the payload length, the payload
 * and a CRC-32 of everything before the CRC. The head holds the magic, the kind's length and
 * bytes, the version, and then the identity fields as 64-bit words. find and find_derived rebuild
 * the head from the caller's kind, version and identity or sources, and use an entry only when the
 * head matches, the length fits the file and the checksum holds. record and record_derived seal
 * entries and write them whole, and prune drops entries whose stored file is gone.
 */
#include "platform/store_index.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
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

// Stores the value in the machine's own byte order; get_u64 reads it back the same way.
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
  // Starts from zlib's initial CRC value; crc32_z takes a size_t length, so a large payload is
  // summed in one call.
  uLong crc = ::crc32_z(0L, Z_NULL, 0);
  crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  return static_cast<std::uint32_t>(crc);
}

// Everything that must match before the payload: magic, kind, version and
// the stored file's identity.
std::string entry_head(std::string_view kind, std::uint32_t version, const FileIdentity& id) {
  std::string head(kMagic);
  // The length byte keeps a kind's bytes from running on into the following version field
  // unnoticed.
  head += static_cast<char>(kind.size());
  head += kind;
  put_u64(head, version);
  put_u64(head, id.device);
  put_u64(head, id.inode);
  put_u64(head, id.size);
  // The signed times are stored as their bit pattern and compared bytewise, so negative times work
  // too.
  put_u64(head, static_cast<std::uint64_t>(id.modified_ns));
  put_u64(head, static_cast<std::uint64_t>(id.changed_ns));
  return head;
}

}  // namespace

std::optional<FileIdentity> stored_file_identity(const fs::path& path) {
  struct stat st {};
  // lstat, not stat: a link in the file's place yields no identity, and find_or_make then makes
  // the result without recording it.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
#if defined(__APPLE__)
  // Seconds and nanoseconds become one nanosecond count; 1 s plus 500'000'000 ns gives
  // 1'500'000'000.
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

StoreIndex::StoreIndex(const fs::path& store_folder, std::string_view kind, std::uint32_t version,
                       std::string_view facet)
    : store_folder_(store_folder),
      folder_(store_index_root(store_folder) / store_folder.filename()),
      kind_(kind),
      version_(version) {
  // With an empty facet the entries lie directly in "<data>/store_index/<store>".
  if (!facet.empty()) folder_ /= facet;
}

fs::path StoreIndex::entry_path(const fs::path& file) const {
  // The extension is appended, not substituted, so "a.csv" has "a.csv.idx" and "a.json" keeps a
  // separate entry.
  return folder_ / (file.filename().string() + std::string(kEntryExtension));
}

namespace {

// The head of an entry made of several files: each file's name and identity.
std::string derived_head(std::string_view kind, std::uint32_t version, const StoreIndex::Sources& sources) {
  // A derived head starts as a plain head with a default identity, followed by the source count.
  std::string head = entry_head(kind, version, FileIdentity{});
  // The count and each name's length prefix keep two different source lists from producing the
  // same bytes.
  put_u64(head, sources.size());
  for (const auto& [name, id] : sources) {
    put_u64(head, name.size());
    head += name;
    // Drops the magic, the empty kind's length byte and the version word, leaving only this
    // source's five identity words (40 bytes).
    head += entry_head({}, 0, id).substr(kMagic.size() + 1 + 8);
  }
  return head;
}

// Where the payload lies in the entry bytes when they begin with `head`, are
// whole and pass their checksum.
std::optional<std::string_view> checked_payload_in(std::string_view bytes, const std::string& head) {
  // Head, 8-byte length and 4-byte sum; a 60-byte head with a 100-byte payload makes a 172-byte
  // entry.
  const std::size_t fixed = head.size() + 8 + 4;
  if (bytes.size() < fixed || bytes.substr(0, head.size()) != head) return std::nullopt;
  const std::uint64_t length = get_u64(bytes.data() + head.size());
  // A truncated or padded file has a length that disagrees with its size, and is refused before
  // any checksum is computed.
  if (length != bytes.size() - fixed) return std::nullopt;
  std::uint32_t stored_sum;
  std::memcpy(&stored_sum, bytes.data() + bytes.size() - 4, 4);
  if (checksum(bytes.substr(0, bytes.size() - 4)) != stored_sum) return std::nullopt;
  // The view points into `bytes`; in find_derived it lives as long as the mapping.
  return bytes.substr(head.size() + 8, length);
}

std::optional<std::string> checked_payload(IoResult<std::string> bytes, const std::string& head) {
  if (!bytes) return std::nullopt;
  const auto payload = checked_payload_in(*bytes, head);
  if (!payload) return std::nullopt;
  // Cuts the checksum and then the head and length in place, so the read buffer becomes the
  // payload without a copy.
  bytes->resize(bytes->size() - 4);
  bytes->erase(0, head.size() + 8);
  return std::move(*bytes);
}

std::string sealed_entry(std::string bytes, std::string_view payload) {
  // The order must match checked_payload_in: head, length, payload, then the sum over all of them.
  put_u64(bytes, payload.size());
  bytes.append(payload);
  const std::uint32_t sum = checksum(bytes);
  bytes.append(reinterpret_cast<const char*>(&sum), sizeof sum);
  return bytes;
}

}  // namespace

StoreIndex::MappedEntry::MappedEntry(MappedEntry&& other) noexcept
    : at_(other.at_), size_(other.size_), payload_(other.payload_) {
  // The moved-from entry holds no mapping, so only this one unmaps; payload_ still points into the
  // mapping now owned here.
  other.at_ = nullptr;
  other.size_ = 0;
}

StoreIndex::MappedEntry::~MappedEntry() {
  if (at_ != nullptr) ::munmap(at_, size_);
}

std::optional<StoreIndex::MappedEntry> StoreIndex::find_derived(std::string_view name, const Sources& sources) const {
  const fs::path entry = folder_ / (std::string(name) + std::string(kDerivedEntryExtension));
  // As a stored record is read: never through a link, only a regular file
  // within the limit.
  const int fd = ::open(entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // An empty file is refused before mmap, and the size limit bounds how much is mapped.
  const bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
                      static_cast<std::uint64_t>(st.st_size) <= file_limits::stored_record.max_bytes;
  void* at = usable ? ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                    : MAP_FAILED;
  ::close(fd);
  if (at == MAP_FAILED) return std::nullopt;
  // Wrapped before checking, so every refusal below unmaps.
  MappedEntry mapped(at, static_cast<std::size_t>(st.st_size));
  const auto payload = checked_payload_in(std::string_view(static_cast<const char*>(at), mapped.size_),
                                          derived_head(kind_, version_, sources));
  if (!payload) return std::nullopt;
  mapped.payload_ = *payload;
  return mapped;
}

void StoreIndex::record_derived(std::string_view name, const Sources& sources, std::string_view payload) const {
  // A folder that cannot be made leaves the entry unmade, and the caller sees no error.
  if (!make_directories(folder_)) return;
  const fs::path entry = folder_ / (std::string(name) + std::string(kDerivedEntryExtension));
  (void)write_file_atomic(entry, sealed_entry(derived_head(kind_, version_, sources), payload),
                          FileAccess::owner_only);
}

std::optional<std::string> StoreIndex::find(const fs::path& file, const FileIdentity& identity) const {
  // A new identity, kind or version changes the head, so the old entry no longer matches.
  return checked_payload(read_file(entry_path(file), file_limits::stored_record), entry_head(kind_, version_, identity));
}

void StoreIndex::record(const fs::path& file, const FileIdentity& identity, std::string_view payload) const {
  if (!make_directories(folder_)) return;
  (void)write_file_atomic(entry_path(file), sealed_entry(entry_head(kind_, version_, identity), payload),
                          FileAccess::owner_only);
}

void StoreIndex::prune() const {
  std::error_code ec;
  fs::directory_iterator it(folder_, ec);
  if (ec) return;
  std::vector<fs::path> gone;
  // An error while advancing ends the pass before anything is removed.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    // The subfolders of other facets prune themselves; derived entries are
    // checked against their sources when read.
    std::error_code kind;
    if (!name.ends_with(kEntryExtension) && it->is_directory(kind)) continue;
    if (name.ends_with(kDerivedEntryExtension)) continue;
    // A temporary file may be another process's entry being written.
    if (temp_file_writer(name)) continue;
    // Any other name, neither an entry, a derived entry nor a temporary file, is removed.
    if (!name.ends_with(kEntryExtension)) {
      gone.push_back(it->path());
      continue;
    }
    // "a.csv.idx" leads back to "<store>/a.csv".
    const fs::path stored = store_folder_ / name.substr(0, name.size() - kEntryExtension.size());
    std::error_code missing;
    // With symlink_status, a dangling link in the file's place still counts as present; an error
    // reading the status counts as missing.
    if (!fs::exists(fs::symlink_status(stored, missing))) gone.push_back(it->path());
  }
  // Removal waits until iteration ends, so the folder is not changed under the iterator; failures
  // are ignored.
  for (const auto& entry : gone) fs::remove(entry, ec);
  remove_leftover_temp_files(folder_, LeftoverAge::before_this_process);
}

void clear_store_index(const fs::path& store_folder) {
  std::error_code ec;
  // Removes the store's subfolder with every facet and derived entry; a missing folder or any
  // error is ignored.
  fs::remove_all(store_index_root(store_folder) / store_folder.filename(), ec);
}

}  // namespace tavrel
