// The two approved-correction files share one shape: a JSON list rewritten
// whole through a temporary file, a missing file holding none, and every
// failure reported as the store's one message.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "records/inventory_errors.hpp"
#include "platform/files.hpp"
#include "platform/json_stream.hpp"
#include "platform/store_lock.hpp"

namespace tavrel {

// False only when the file system says nothing stands at the path.
bool correction_file_present(const std::filesystem::path& path);

template <class T>
Result<std::vector<T>> read_correction_file(const std::filesystem::path& path, std::string_view failed) {
  if (!correction_file_present(path)) return std::vector<T>{};
  auto list = read_stream_file<std::vector<T>>(path);
  if (!list) return fail(ErrorCode::output_write_failed, failed);
  return std::move(*list);
}

template <class T>
Result<void> write_correction_file(const std::filesystem::path& path, const std::vector<T>& list,
                                            std::string_view failed) {
  auto text = to_json_text(list, JsonStyle::pretty);
  if (!make_directories(path.parent_path()) || !text || !write_file_atomic(path, *text, FileAccess::owner_only)) {
    return fail(ErrorCode::output_write_failed, failed);
  }
  return {};
}

// Removes the file under the lock of the store.
Result<void> clear_correction_file(const std::filesystem::path& path, std::string_view failed);

// The lock held around a read, change and rewrite of a correction file: the
// lock of the folder it shares with the prediction snapshots, so that a
// clearing of that folder and an approval never cross.
Result<StoreLock> lock_correction_file(const std::filesystem::path& path, std::string_view failed);

}  // namespace tavrel
