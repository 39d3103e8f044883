// Whole-file reading and writing.
//
// Every reading opens without waiting (a FIFO named like an input file must
// not stall the command), accepts only a regular file and stops at a size
// limit fitting the file's kind (file_limits.hpp), so a link to a device or a
// huge file is refused instead of filling memory. The application's own
// stored files are opened without following a link in their place.
//
// Files that are rewritten whole are replaced atomically (a unique temporary
// file in the same folder, then a rename); new files are published whole
// under their name only when nothing stands there yet. Either way the file
// and then its folder are flushed to disk before the write counts as done,
// so a power cut never leaves a short file behind under the real name.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tavrel {

namespace fs = std::filesystem;

template <class T>
using IoResult = std::expected<T, std::error_code>;

// How a file may be read.
struct FileReadRules {
  std::uint64_t max_bytes = 0;  // larger fails with errc::file_too_large
  bool stored = false;          // the application's own file: a link in its place fails (ELOOP)
};

// A file opened for reading by those rules. A directory fails with
// errc::is_a_directory, any other entry that is not a regular file (a FIFO,
// a device, a socket) with errc::not_supported.
class ReadableFile {
 public:
  static IoResult<ReadableFile> open(const fs::path& path, const FileReadRules& rules);
  ReadableFile(ReadableFile&& other) noexcept;
  ReadableFile& operator=(ReadableFile&& other) noexcept;
  ~ReadableFile();

  // The size the file had when it was opened.
  std::uint64_t size() const { return size_; }
  // Up to `room` bytes into `buffer`; 0 at the end. A file that grows past
  // its limit while it is read fails with errc::file_too_large.
  IoResult<std::size_t> read_some(char* buffer, std::size_t room);

 private:
  ReadableFile(int fd, std::uint64_t size, std::uint64_t max_bytes) : fd_(fd), size_(size), left_(max_bytes) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t left_ = 0;  // bytes the limit still allows
};

IoResult<std::string> read_file(const fs::path& path, const FileReadRules& rules);

// The same into `out`, whose memory is reused: a caller reading many large
// files one after another pays for fresh pages once, not for every file.
IoResult<void> read_file_into(const fs::path& path, std::string& out, const FileReadRules& rules);

// Any regular file up to file_limits::any_file (links followed): for tools
// and tests; the product names the kind of file it reads.
IoResult<std::string> read_file(const fs::path& path);

// True when the file system can tell anything about the entry (following
// links); any failure to ask counts as not existing.
bool path_exists(const fs::path& path);

// Creates the folder and any missing folder above it, each for the owner
// alone (0700): only the application's data folder is made this way. The
// folders this call made are added to `made`, when given, from the top down.
IoResult<void> make_directories(const fs::path& path, std::vector<fs::path>* made = nullptr);

// Who may read a written file: the application's stored files are the user's
// alone (0600); files written for the user (exports) get the usual access
// (0666 less the umask).
enum class FileAccess { ordinary, owner_only };

// Replaces the whole content of `path` through a temporary file and a rename.
// The first write of a stored file (owner_only) into a folder in this
// process removes what killed writes left there before (see
// remove_leftover_temp_files).
IoResult<void> write_file_atomic(const fs::path& path, std::string_view bytes,
                                 FileAccess access = FileAccess::ordinary);

// Publishes the bytes as `path` only when nothing stands there yet
// (errc::file_exists when taken); nothing is left under the name on failure.
IoResult<void> write_file_exclusive(const fs::path& path, std::string_view bytes,
                                    FileAccess access = FileAccess::ordinary);

// The two writes above with the bytes handed over a piece at a time by
// `produce`, which calls `write` for each piece and answers false to give up
// (the file is then removed; the error is errc::operation_canceled). A large
// text is thus never held whole in memory.
using FileBytesProducer = std::function<bool(const std::function<bool(std::string_view)>& write)>;
IoResult<void> write_file_atomic_from(const fs::path& path, const FileBytesProducer& produce,
                                      FileAccess access = FileAccess::ordinary);
IoResult<void> write_file_exclusive_from(const fs::path& path, const FileBytesProducer& produce,
                                         FileAccess access = FileAccess::ordinary);

// Publishes the bytes, written once, under the first of `names` (one folder's)
// that nothing stands at: a name another writer takes while they are written
// moves them on to the next. Answers the index of the name taken;
// errc::file_exists when every name is taken.
IoResult<std::size_t> write_file_exclusive_first_free(std::span<const fs::path> names,
                                                      const FileBytesProducer& produce,
                                                      FileAccess access = FileAccess::ordinary);

// Removes a file; a missing file is not an error.
IoResult<void> remove_file_if_exists(const fs::path& path);

// The temporary files of the writes above are named "<name>.tmp-<PID>-<N>"
// and locked by their writer while it writes; a write killed half-way leaves
// one behind.
inline constexpr std::string_view kTempFileMarker = ".tmp-";
// The writer's PID of such a name; none for any other name.
std::optional<long long> temp_file_writer(std::string_view file_name);

// Which temporary files of a folder count as left over: any that no writer
// holds locked and that no thread of this process writes (a reset, holding
// the store's lock), or, besides, only those whose writer is gone or that
// are older than this process (a store's first write after start, while
// other processes may write beside it).
enum class LeftoverAge { any, before_this_process };
// Removes the folder's leftover temporary files; answers how many.
std::uint64_t remove_leftover_temp_files(const fs::path& folder, LeftoverAge age);

}  // namespace tavrel
