#include "commands/data_folder_lock.hpp"

#include <algorithm>

#include "platform/data_dir.hpp"
#include "records/app_data.hpp"

namespace tavrel {

namespace {

// Another command's clean-up may remove a folder between its making here
// and its locking; each time the folder is made again. Far more rounds than
// any such race takes.
constexpr int kRounds = 100;

// Why the folder `dir` could not be locked after `error`, and what to do.
Error lock_failed(const fs::path& dir, std::error_code error) {
  std::string why;
  if (error == std::errc::not_a_directory) {
    why = "データフォルダの場所「" + dir.string() +
          "」にフォルダではないファイルがあります。このファイルの名前を変えるか移動してから、もう一度実行してください。";
  } else if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    why = "データフォルダ「" + dir.string() +
          "」を開く権限がありません。フォルダの所有者とアクセス権を確認してから、もう一度実行してください。";
  } else if (error == std::errc::no_such_file_or_directory) {
    why = "ほかの処理がデータフォルダを作り直し続けています。しばらくしてから、もう一度実行してください。";
  } else {
    why = "データフォルダ「" + dir.string() + "」を開けませんでした（" + error.message() + "）。";
  }
  return Error(ErrorCode::output_write_failed, "データフォルダをロックできませんでした。" + why);
}

}  // namespace

DataFolderHold::~DataFolderHold() {
  if (lock_ && !made_.empty()) lock_->release_removing_empty(made_);
}

Result<DataFolderHold> hold_data_folder(DataFolderUse use) {
  if (use == DataFolderUse::none) return DataFolderHold();
  const auto dir = TRY(app_data_dir());
  const auto mode = use == DataFolderUse::exclusive ? LockMode::exclusive : LockMode::shared;
  // What this command made, over all rounds: a folder above made in one
  // round is still its own to remove when the next round finds it.
  std::vector<fs::path> made;
  std::optional<DataDirAccess> refused;
  // The folder locked is the one looked at: it cannot be swapped for
  // another user's between the two.
  const auto check = [&](int fd) {
    refused = make_data_dir_private(fd);
    if (*refused == DataDirAccess::users_alone) return std::error_code();
    return std::make_error_code(std::errc::permission_denied);
  };
  std::error_code last = std::make_error_code(std::errc::no_such_file_or_directory);
  for (int round = 0; round < kRounds; ++round) {
    if (auto ready = make_directories(dir, &made); !ready) {
      last = ready.error();
      if (last == std::errc::no_such_file_or_directory) continue;  // a folder above was removed meanwhile
      // Nothing is there and none can be made: none can be stored either.
      if (!path_exists(dir)) return DataFolderHold();
      return std::unexpected(lock_failed(dir, last));
    }
    refused.reset();
    auto lock = StoreLock::acquire_folder(dir, mode, check);
    if (lock) {
      // Deepest first, beginning with the folder itself.
      std::ranges::sort(made, std::greater<>{});
      made.erase(std::unique(made.begin(), made.end()), made.end());
      if (!made.empty() && made.front() != dir) made.insert(made.begin(), dir);
      return DataFolderHold(std::move(*lock), std::move(made));
    }
    last = lock.error();
    if (refused && *refused != DataDirAccess::users_alone) return std::unexpected(data_dir_refused(dir, *refused));
    if (last != std::errc::no_such_file_or_directory) return std::unexpected(lock_failed(dir, last));
  }
  // A folder above that cannot be reached (a link that leads nowhere)
  // answers as one missing.
  if (!path_exists(dir)) return DataFolderHold();
  return std::unexpected(lock_failed(dir, last));
}

}  // namespace tavrel
