/*
 * Reads and writes the user's settings as settings.json in the application data folder. A read
 * treats a missing file as the defaults. A write creates the folder, takes the store lock on the
 * file and replaces the file atomically. settings_or_default turns any read failure into the
 * defaults.
 */
#include "records/settings.hpp"

#include "records/app_data.hpp"
#include "platform/file_limits.hpp"
#include "platform/files.hpp"
#include "platform/store_lock.hpp"

namespace tavrel {

Result<AppSettings> get_settings() {
  auto dir = TRY(app_data_dir());
  const auto path = dir / "settings.json";
  // A missing file is not an error. It yields default-constructed settings, for example
  // decimal_places 2 and csv_with_bom true.
  if (!path_exists(path)) return AppSettings{};
  // The read is capped at the small-stored-file limit. A larger file fails as read_failed.
  auto bytes = read_file(path, file_limits::stored_small);
  if (!bytes) return fail(ErrorCode::read_failed, "設定を読み取れませんでした。");
  auto settings = read_json_text<AppSettings>(*bytes);
  if (!settings) return fail(ErrorCode::parse_failed, "設定を解析できませんでした。");
  return *settings;
}

Result<AppSettings> update_settings(AppSettings settings) {
  auto dir = TRY(app_data_dir());
  if (!make_directories(dir)) {
    return fail(ErrorCode::output_write_failed, "設定フォルダを作成できませんでした。");
  }
  const auto path = dir / "settings.json";
  auto lock = StoreLock::acquire(path);
  // A failed lock and a failed write give the same error. The lock object lives until the function
  // returns, so it spans the write.
  if (!lock || !write_json_file_atomic(path, settings)) {
    return fail(ErrorCode::output_write_failed, "設定を保存できませんでした。");
  }
  return settings;
}

// A missing data folder, an unreadable file and unparsable JSON all give the defaults here, with
// no error reported.
AppSettings settings_or_default() { return get_settings().value_or(AppSettings{}); }

}  // namespace tavrel
