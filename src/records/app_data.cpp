#include "records/app_data.hpp"

#include <mutex>

#include "platform/data_dir.hpp"

namespace tavrel {

Result<std::filesystem::path> app_data_dir() {
  auto dir = platform_app_data_dir();
  if (!dir) return fail(ErrorCode::output_write_failed, "アプリ設定フォルダを取得できませんでした。");
  static std::once_flag restricted;
  std::call_once(restricted, [&] { restrict_existing_data_dir(*dir); });
  return *dir;
}

Result<std::filesystem::path> inventory_prediction_snapshot_dir() {
  auto dir = TRY(app_data_dir());
  return dir / kPredictionSnapshotFolder;
}

}  // namespace tavrel
