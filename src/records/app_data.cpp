/*
 * Finds the per-user data folder and refuses one that another user owns or may open. The refusal
 * names the folder and tells the user to rename or move it. The snapshot folder is derived from
 * the accepted folder.
 */
#include "records/app_data.hpp"

#include "platform/data_dir.hpp"

namespace tavrel {

Result<std::filesystem::path> app_data_dir() {
  auto dir = platform_app_data_dir();
  if (!dir) return fail(ErrorCode::output_write_failed, "アプリ設定フォルダを取得できませんでした。");
  // One that is not there yet is made by the user's own program, 0700.
  if (auto access = make_data_dir_private(*dir); access && *access != DataDirAccess::users_alone) {
    return std::unexpected(data_dir_refused(*dir, *access));
  }
  return *dir;
}

Error data_dir_refused(const std::filesystem::path& dir, DataDirAccess access) {
  const std::string where = "データフォルダ「" + dir.string() + "」は";
  const std::string rename = "このフォルダ（リンクの場合はリンク）の名前を変えるか移動してから、もう一度実行してください。";
  // Any access other than other_owner gets the shared-folder message.
  if (access == DataDirAccess::other_owner) {
    return Error(ErrorCode::permission_denied, where + "ほかのユーザーが所有しているため、使用できません。" + rename);
  }
  return Error(ErrorCode::permission_denied, where + "ほかのユーザーも開ける共有フォルダのため、使用できません。" + rename);
}

Result<std::filesystem::path> inventory_prediction_snapshot_dir() {
  auto dir = TRY(app_data_dir());
  return dir / kPredictionSnapshotFolder;
}

}  // namespace tavrel
