#include "commands/data_folder_lock.hpp"

#include "records/app_data.hpp"

namespace tavrel {

fs::path data_folder_lock_path(const fs::path& data_folder) { return store_lock_path(data_folder); }

Result<std::optional<StoreLock>> hold_data_folder(DataFolderUse use) {
  if (use == DataFolderUse::none) return std::nullopt;
  auto dir = TRY(app_data_dir());
  const auto mode = use == DataFolderUse::exclusive ? LockMode::exclusive : LockMode::shared;
  const auto lock_file = data_folder_lock_path(dir);
  auto lock = StoreLock::acquire_file(lock_file, mode);
  if (!lock) {
    return std::unexpected(Error(ErrorCode::output_write_failed, "データフォルダをロックできませんでした。",
                                 lock_file.filename().string()));
  }
  return std::optional<StoreLock>(std::move(*lock));
}

}  // namespace tavrel
