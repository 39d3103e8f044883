#include "commands/data_folder_lock.hpp"

#include <algorithm>

#include "records/app_data.hpp"

namespace tavrel {

namespace {

// Another command's clean-up may remove a folder between its making here
// and its locking; each time the folder is made again. Far more rounds than
// any such race takes.
constexpr int kRounds = 100;

Error lock_failed() {
  return Error(ErrorCode::output_write_failed, "データフォルダをロックできませんでした。");
}

}  // namespace

DataFolderHold::~DataFolderHold() {
  if (lock_ && !made_.empty()) lock_->release_removing_empty(made_);
}

Result<DataFolderHold> hold_data_folder(DataFolderUse use) {
  if (use == DataFolderUse::none) return DataFolderHold();
  const auto dir = TRY(app_data_dir());
  const auto mode = use == DataFolderUse::exclusive ? LockMode::exclusive : LockMode::shared;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<fs::path> made;
    if (auto ready = make_directories(dir, &made); !ready) {
      if (ready.error() == std::errc::no_such_file_or_directory) continue;  // a folder above was removed meanwhile
      if (!path_exists(dir)) return DataFolderHold();
      return std::unexpected(lock_failed());
    }
    std::reverse(made.begin(), made.end());
    auto lock = StoreLock::acquire_folder(dir, mode);
    if (lock) return DataFolderHold(std::move(*lock), std::move(made));
    if (lock.error() != std::errc::no_such_file_or_directory) return std::unexpected(lock_failed());
  }
  return std::unexpected(lock_failed());
}

}  // namespace tavrel
