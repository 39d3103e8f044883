// A derived index beside the application's stores, as a build system keeps a
// stat cache: for one stored file, what was made of it (the outcome of the
// strict reading, or only the part a caller needs), recorded with the file's
// identity when it was read. The stored files stay the only truth: an entry
// counts only while the file still has that identity (device, inode, size,
// modification and change times), and one that is missing, unreadable, of
// another version, half-written or damaged (a checksum covers it) is simply
// made again from the file. Deleting the index changes no answer.
//
// Each store folder "<data>/<store>" has its entries in
// "<data>/store_index/<store>/<file name>.idx", one per stored file, each
// replaced whole through a temporary file and a rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel {

// What tells one stored file from any file put in its place: a file written
// again in place keeps its inode but not its change time, which no one can
// set back.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool operator==(const FileIdentity&) const = default;
};

// The identity of a regular file, not following a link in its place; none
// for anything else or when it cannot be asked.
std::optional<FileIdentity> stored_file_identity(const std::filesystem::path& path);

// The entries of the files of one store folder.
class StoreIndex {
 public:
  // `kind` names what the entries hold and `version` its layout: an entry of
  // another kind or version is not used. A `facet` keeps a second kind of
  // entry for the same files in a subfolder of its own, "<store>/<facet>".
  StoreIndex(const std::filesystem::path& store_folder, std::string_view kind, std::uint32_t version,
             std::string_view facet = {});

  // The entry of `file` (a file of the store folder) when it was made from
  // the file with this identity; none otherwise.
  std::optional<std::string> find(const std::filesystem::path& file, const FileIdentity& identity) const;
  // Records what was made of `file` with this identity. A failure only
  // leaves the entry to be made again next time.
  void record(const std::filesystem::path& file, const FileIdentity& identity, std::string_view payload) const;

  // The entry of `file`, made now by `make` when the file has none for its
  // identity: `make` reads the file and answers what to record, or none
  // when its outcome must not be kept (the file could not be read), and then
  // none is answered. A file whose identity changed while it was read is not
  // recorded.
  template <class Make>
  std::optional<std::string> find_or_make(const std::filesystem::path& file, Make&& make) const {
    const auto before = stored_file_identity(file);
    if (before) {
      if (auto found = find(file, *before)) return found;
    }
    std::optional<std::string> made = make();
    if (!made) return std::nullopt;
    if (before && stored_file_identity(file) == before) record(file, *before, *made);
    return made;
  }

  // Removes the entries of files no longer in the store folder, and what an
  // interrupted write left. Entries made of several files stay.
  void prune() const;

  // An entry made of several files of the store folder (the merge of them
  // all, say), under a name of its own: it counts only while every one of
  // `sources` (file name and identity, in the caller's order) is as
  // recorded.
  using Sources = std::vector<std::pair<std::string, FileIdentity>>;
  // Such an entry is large (the merge of years of data) and read whole
  // each time: it is mapped, not copied. Entries are only ever replaced
  // through a rename, so the mapped file never changes under the reader.
  class MappedEntry {
   public:
    MappedEntry(MappedEntry&& other) noexcept;
    MappedEntry& operator=(MappedEntry&&) = delete;
    ~MappedEntry();
    std::string_view payload() const { return payload_; }

   private:
    friend class StoreIndex;
    MappedEntry(void* at, std::size_t size) : at_(at), size_(size) {}
    void* at_;
    std::size_t size_;
    std::string_view payload_;
  };
  std::optional<MappedEntry> find_derived(std::string_view name, const Sources& sources) const;
  void record_derived(std::string_view name, const Sources& sources, std::string_view payload) const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path entry_path(const std::filesystem::path& file) const;

  std::filesystem::path store_folder_;
  std::filesystem::path folder_;
  std::string kind_;
  std::uint32_t version_;
};

// Removes every entry of a store folder (the store was cleared).
void clear_store_index(const std::filesystem::path& store_folder);

// The folder of all entries beside a store folder.
std::filesystem::path store_index_root(const std::filesystem::path& store_folder);
inline constexpr std::string_view kStoreIndexFolder = "store_index";
// How the entries made of several files end.
inline constexpr std::string_view kDerivedEntryExtension = ".derived";

}  // namespace tavrel
