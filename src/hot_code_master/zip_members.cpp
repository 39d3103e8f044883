/*
 * Walks a ZIP archive held in memory with libzip and reads whole only the members that the
 * caller's predicate accepts, each one capped in size. Every opened archive and member is released
 * by a unique_ptr deleter, so each early return closes them.
 */
#include "hot_code_master/zip_members.hpp"

#include <zip.h>

#include <memory>
#include <optional>

namespace tavrel {

namespace {

struct ArchiveCloser {
  // zip_discard closes the archive without writing anything back, which matches the read-only
  // open.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The member's content, or nothing when it cannot be read whole within the
// cap. The size in the archive's directory is not trusted: the inflated bytes
// are counted as they come.
std::optional<std::string> read_member(zip_file_t* file, std::uint64_t max_bytes) {
  std::string content;
  char buffer[1 << 16];
  for (;;) {
    zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    // A negative count is a read or inflate error; zero marks the end of the member.
    if (n < 0) return std::nullopt;
    if (n == 0) return content;
    // The check comes before the append: with a cap of 100, 60 bytes already held and a chunk of
    // 50, the total of 110 is rejected and nothing more is kept.
    if (content.size() + static_cast<std::uint64_t>(n) > max_bytes) return std::nullopt;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

bool visit_zip_members(std::string_view archive, std::uint64_t max_member_bytes,
                       const std::function<bool(std::string_view name)>& wants,
                       const std::function<bool(std::string name, std::string content)>& take) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return false;
  }
  // Once the open succeeds, the archive owns the source; if it fails, the source still belongs to
  // this function, which is why it is freed explicitly below.
  std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!zip) {
    zip_source_free(source);
    return false;
  }
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (count < 0) return false;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* name = zip_get_name(zip.get(), i, ZIP_FL_ENC_GUESS);
    if (!name) return false;
    // Each member is opened before wants is asked, so a member that cannot be opened fails the
    // walk even when it would have been skipped.
    std::unique_ptr<zip_file_t, MemberCloser> file(zip_fopen_index(zip.get(), i, 0));
    if (!file) return false;
    if (!wants(name)) continue;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size from the directory is used only when the stat succeeds and reports a size;
    // otherwise the byte counting in read_member is the only limit.
    if (zip_stat_index(zip.get(), i, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
        stat.size > max_member_bytes) {
      return false;
    }
    auto content = read_member(file.get(), max_member_bytes);
    if (!content) return false;
    // A true from take ends the walk with success, and the remaining members are not visited.
    if (take(name, std::move(*content))) return true;
  }
  return true;
}

}  // namespace tavrel
