// Reading ZIP archives held in memory (over libzip): entry count, names and
// whole contents by index. Entries are chosen by name before anything
// inflates, and inflating is capped per entry and for the whole archive, so a
// small hostile archive cannot take much memory or time. Nothing is ever
// extracted to disk.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_limits.hpp"

namespace tavrel {

enum class ZipError {
  not_an_archive,   // the bytes do not open as a ZIP archive
  entry_failed,     // an entry cannot be found, opened or inflated
  entry_too_large,  // an entry inflates past the caller's cap or the archive's
};

class ZipArchive {
 public:
  // Takes the archive's bytes; the archive keeps them for its lifetime. All
  // entries read from it together inflate to at most `max_total_bytes`.
  static std::expected<ZipArchive, ZipError> open(std::string bytes,
                                                 std::uint64_t max_total_bytes = file_limits::zip_total_bytes);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  std::uint64_t entry_count() const;
  // The entry's name as stored (folders included, "/" separated).
  std::expected<std::string, ZipError> entry_name(std::uint64_t index) const;
  // Whether the entry opens for reading (a locked entry does not).
  bool entry_opens(std::uint64_t index) const;
  // The whole inflated content; more than `max_bytes`, or more than the
  // archive's total still allows, fails with entry_too_large (at once when
  // the entry's recorded size says so, else as soon as inflating passes it).
  std::expected<std::string, ZipError> entry_content(std::uint64_t index, std::uint64_t max_bytes) const;

 private:
  struct State;
  explicit ZipArchive(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// How an entry's name counts in a choice among entries.
enum class ZipPick {
  pass,       // not wanted
  set_aside,  // wanted when nothing better follows (the first such is kept)
  take,       // wanted: the choice ends here
};

// Walks the entries in archive order, opening each one (an entry that cannot
// be opened, a locked one for example, fails the walk) and judging it by its
// name alone: nothing inflates. The entry taken, else the first set aside,
// else none.
std::expected<std::optional<std::uint64_t>, ZipError> choose_zip_entry(
    const ZipArchive& archive, const std::function<ZipPick(std::string_view name)>& judge);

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
