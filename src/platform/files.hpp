// Whole-file reading and writing. Files that are rewritten whole are replaced
// atomically (a temporary file in the same folder, then a rename), so an
// interrupted write never leaves a damaged file behind.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace tavrel {

namespace fs = std::filesystem;

template <class T>
using IoResult = std::expected<T, std::error_code>;

IoResult<std::string> read_file(const fs::path& path);

// The same into `out`, whose memory is reused: a caller reading many large
// files one after another pays for fresh pages once, not for every file.
IoResult<void> read_file_into(const fs::path& path, std::string& out);

// True when the file system can tell anything about the entry (following
// links); any failure to ask counts as not existing.
bool path_exists(const fs::path& path);

IoResult<void> make_directories(const fs::path& path);

// Replaces the whole content of `path` through a temporary file and a rename.
IoResult<void> write_file_atomic(const fs::path& path, std::string_view bytes);

// Creates `path` only when nothing stands there yet, then writes the bytes.
// A failed write removes the file again. errc::file_exists when taken.
IoResult<void> write_file_exclusive(const fs::path& path, std::string_view bytes);

// The two writes above with the bytes handed over a piece at a time by
// `produce`, which calls `write` for each piece and answers false to give up
// (the file is then removed; the error is errc::operation_canceled). A large
// text is thus never held whole in memory.
using FileBytesProducer = std::function<bool(const std::function<bool(std::string_view)>& write)>;
IoResult<void> write_file_atomic_from(const fs::path& path, const FileBytesProducer& produce);
IoResult<void> write_file_exclusive_from(const fs::path& path, const FileBytesProducer& produce);

// Removes a file; a missing file is not an error.
IoResult<void> remove_file_if_exists(const fs::path& path);

}  // namespace tavrel
