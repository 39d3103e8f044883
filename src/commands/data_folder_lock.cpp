#include "commands/data_folder_lock.hpp"

#include "records/app_data.hpp"

namespace tavrel {

Result<std::optional<StoreLock>> hold_data_folder(DataFolderUse use) {
  if (use == DataFolderUse::none) return std::nullopt;
  auto dir = TRY(app_data_dir());
  const auto mode = use == DataFolderUse::exclusive ? LockMode::exclusive : LockMode::shared;
  auto lock = StoreLock::acquire_file(dir / kDataFolderLockFileName, mode);
  if (!lock) {
    return std::unexpected(Error(ErrorCode::output_write_failed, "データフォルダをロックできませんでした。",
                                 std::string(kDataFolderLockFileName)));
  }
  return std::optional<StoreLock>(std::move(*lock));
}

}  // namespace tavrel
