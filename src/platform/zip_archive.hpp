// Reading ZIP archives held in memory (over libzip): entry count, names and
// whole contents by index, with a cap on how far an entry may inflate. Nothing
// is ever extracted to disk.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tavrel {

enum class ZipError {
  not_an_archive,   // the bytes do not open as a ZIP archive
  entry_failed,     // an entry cannot be found, opened or inflated
  entry_too_large,  // an entry inflates past the caller's cap
};

class ZipArchive {
 public:
  // Takes the archive's bytes; the archive keeps them for its lifetime.
  static std::expected<ZipArchive, ZipError> open(std::string bytes);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  std::uint64_t entry_count() const;
  // The entry's name as stored (folders included, "/" separated).
  std::expected<std::string, ZipError> entry_name(std::uint64_t index) const;
  // Whether the entry opens for reading (a locked entry does not).
  bool entry_opens(std::uint64_t index) const;
  // The whole inflated content; more than `max_bytes` fails with entry_too_large.
  std::expected<std::string, ZipError> entry_content(std::uint64_t index, std::uint64_t max_bytes) const;

 private:
  struct State;
  explicit ZipArchive(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Walks the entries of an archive in memory in order, opening each one. When
// `wants` accepts an entry's name, its whole content goes to `take`, which
// answers true to stop the walk there. False when the bytes are not an
// archive, or an entry cannot be opened or read, or a wanted entry inflates
// past `max_entry_bytes`.
bool visit_zip_entries(std::string archive, std::uint64_t max_entry_bytes,
                       const std::function<bool(std::string_view name)>& wants,
                       const std::function<bool(std::string name, std::string content)>& take);

// Writes a new deflated archive holding the given entries in order (the test
// data generator and test fixtures make their ZIP files with it).
struct ZipEntryToWrite {
  std::string name;
  std::string_view content;
  std::int64_t modified_unix_time = 1711929600;  // fixed, so that the bytes repeat
};
std::expected<void, ZipError> write_zip_file(const std::filesystem::path& path,
                                             std::span<const ZipEntryToWrite> entries);

}  // namespace tavrel
