/*
 * Wraps libzip to read archives held in memory and to write archive files. open moves the bytes
 * into a heap-allocated State that also owns the zip_t, so the buffer libzip reads stays in place
 * when the ZipArchive is moved. entry_count, entry_name and entry_opens let choose_zip_entry pick
 * an entry by name alone. entry_content then inflates that entry under a per-call cap and under an
 * archive-wide budget that State carries across calls.
 */
#include "platform/zip_archive.hpp"

#include <zip.h>

#include <algorithm>

namespace tavrel {

struct ZipArchive::State {
  std::string bytes;
  zip_t* archive = nullptr;
  std::uint64_t inflate_left = 0;  // what the archive's total still allows
  // The destructor body runs before any member is destroyed, so the archive is discarded while
  // bytes, declared first, still holds the data it reads.
  ~State() {
    if (archive) zip_discard(archive);
  }
};

ZipArchive::ZipArchive(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

std::expected<ZipArchive, ZipError> ZipArchive::open(std::string bytes, std::uint64_t max_total_bytes) {
  auto state = std::make_unique<State>();
  state->bytes = std::move(bytes);
  state->inflate_left = max_total_bytes;
  zip_error_t error;
  zip_error_init(&error);
  // With freep 0, libzip reads the string in place and never frees it.
  zip_source_t* source = zip_source_buffer_create(state->bytes.data(), state->bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return std::unexpected(ZipError::not_an_archive);
  }
  state->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!state->archive) {
    // The source was not taken by an archive, so it is freed here.
    zip_source_free(source);
    return std::unexpected(ZipError::not_an_archive);
  }
  return ZipArchive(std::move(state));
}

std::uint64_t ZipArchive::entry_count() const {
  const zip_int64_t count = zip_get_num_entries(state_->archive, 0);
  // A negative count, which is a libzip error, reads as no entries.
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::expected<std::string, ZipError> ZipArchive::entry_name(std::uint64_t index) const {
  const char* name = zip_get_name(state_->archive, index, ZIP_FL_ENC_GUESS);
  if (!name) return std::unexpected(ZipError::entry_failed);
  return std::string(name);
}

bool ZipArchive::entry_opens(std::uint64_t index) const {
  zip_file_t* file = zip_fopen_index(state_->archive, index, 0);
  if (!file) return false;
  zip_fclose(file);
  return true;
}

std::expected<std::optional<std::uint64_t>, ZipError> choose_zip_entry(
    const ZipArchive& archive, const std::function<ZipPick(std::string_view name)>& judge) {
  std::optional<std::uint64_t> set_aside;
  for (std::uint64_t i = 0; i < archive.entry_count(); ++i) {
    auto name = archive.entry_name(i);
    // Any entry that fails ends the walk with entry_failed, even when a set-aside entry was
    // already found.
    if (!name || !archive.entry_opens(i)) return std::unexpected(ZipError::entry_failed);
    switch (judge(*name)) {
      case ZipPick::take: return i;
      case ZipPick::set_aside:
        if (!set_aside) set_aside = i;
        break;
      case ZipPick::pass: break;
    }
  }
  return set_aside;
}

std::expected<std::string, ZipError> ZipArchive::entry_content(std::uint64_t index,
                                                               std::uint64_t max_bytes) const {
  // For example, max_bytes of 10 MB with 4 MB left in the archive's budget caps this entry at 4
  // MB.
  const std::uint64_t cap = std::min(max_bytes, state_->inflate_left);
  zip_stat_t stat;
  zip_stat_init(&stat);
  const bool sized = zip_stat_index(state_->archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE);
  // An entry that says it is larger is refused before inflating; the cap is
  // still enforced on what actually inflates, as the recorded size may lie.
  if (sized && stat.size > cap) return std::unexpected(ZipError::entry_too_large);
  zip_file_t* file = zip_fopen_index(state_->archive, index, 0);
  if (!file) return std::unexpected(ZipError::entry_failed);
  std::string content;
  if (sized) {
    // Room for the recorded size, but not past what the packed bytes can
    // inflate to by deflate (1032 to 1 at most): a damaged or hostile header
    // must not make the reader take hundreds of megabytes before a byte has
    // inflated. A member packed tighter than that grows as it inflates.
    constexpr std::uint64_t kDeflateRatio = 1032;
    std::uint64_t room = stat.size;
    // For example, a recorded size of 500,000,000 with 1,000 packed bytes reserves 1,032,000 bytes
    // instead.
    if ((stat.valid & ZIP_STAT_COMP_SIZE) && stat.comp_size < room / kDeflateRatio) {
      room = stat.comp_size * kDeflateRatio;
    }
    content.reserve(static_cast<std::size_t>(room));
  }
  char buffer[64 * 1024];
  std::uint64_t inflated = 0;
  std::expected<std::string, ZipError> result;
  for (;;) {
    const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
    if (got < 0) {
      result = std::unexpected(ZipError::entry_failed);
      break;
    }
    if (got == 0) {
      result = std::move(content);
      break;
    }
    // The size is checked before appending, so content never grows past cap.
    if (content.size() + static_cast<std::uint64_t>(got) > cap) {
      result = std::unexpected(ZipError::entry_too_large);
      break;
    }
    content.append(buffer, static_cast<std::size_t>(got));
    inflated += static_cast<std::uint64_t>(got);
  }
  // Bytes inflated by a failed or refused read still count against the budget. inflated never
  // exceeds cap, and cap never exceeds inflate_left, so this cannot wrap below zero.
  state_->inflate_left -= inflated;
  // Closing reports a CRC mismatch of a fully read entry.
  if (zip_fclose(file) != 0 && result) result = std::unexpected(ZipError::entry_failed);
  return result;
}

std::expected<void, ZipError> write_zip_file(const std::filesystem::path& path,
                                             std::span<const ZipEntryToWrite> entries) {
  int error_code = 0;
  // ZIP_TRUNCATE empties any file already at path.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error_code);
  if (!archive) return std::unexpected(ZipError::not_an_archive);
  for (const auto& entry : entries) {
    // With freep 0, the source points at the caller's bytes without copying them.
    zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    if (!source) {
      zip_discard(archive);
      return std::unexpected(ZipError::entry_failed);
    }
    // ZIP_FL_OVERWRITE lets a later entry with the same name replace an earlier one. Names are
    // marked as UTF-8.
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      // A source that zip_file_add did not take stays the caller's to free.
      zip_source_free(source);
      zip_discard(archive);
      return std::unexpected(ZipError::entry_failed);
    }
    if (zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), static_cast<time_t>(entry.modified_unix_time),
                           0) != 0) {
      zip_discard(archive);
      return std::unexpected(ZipError::entry_failed);
    }
  }
  // The buffers are read here, while the caller still holds them.
  if (zip_close(archive) != 0) {
    // zip_close leaves the archive open when it fails, so it is discarded to release it.
    zip_discard(archive);
    return std::unexpected(ZipError::entry_failed);
  }
  return {};
}

}  // namespace tavrel
