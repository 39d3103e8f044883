/*
 * Presence test, store lock and removal shared by the two correction files. The lock is taken on
 * the file's folder, not on the file itself.
 */
#include "records/correction_file.hpp"

namespace tavrel {

bool correction_file_present(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A status error counts as absent, so a path that cannot be examined reads as holding no
  // corrections.
  return !ec && status.type() != std::filesystem::file_type::not_found;
}

Result<StoreLock> lock_correction_file(const std::filesystem::path& path, std::string_view failed) {
  auto lock = StoreLock::acquire(path.parent_path());
  if (!lock) return fail(ErrorCode::output_write_failed, failed);
  return std::move(*lock);
}

Result<void> clear_correction_file(const std::filesystem::path& path, std::string_view failed) {
  // An absent file counts as cleared without taking the lock.
  if (!correction_file_present(path)) return {};
  auto lock = TRY(lock_correction_file(path, failed));
  if (!remove_file_if_exists(path)) return fail(ErrorCode::output_write_failed, failed);
  return {};
}

}  // namespace tavrel
