/*
 * Keeps the export history in history.json under the app data folder. append_history takes a store
 * lock on that path, reads the current list, puts the new entry first, trims the list to
 * kConversionHistoryLimit and writes the file atomically. Clearing overwrites the file with an
 * empty array under the same lock; reading takes no lock.
 */
#include "adopted_drugs/export_history.hpp"

#include "records/app_data.hpp"
#include "platform/file_limits.hpp"
#include "platform/files.hpp"
#include "platform/store_lock.hpp"

namespace tavrel {

namespace {

Result<std::filesystem::path> history_path() {
  auto dir = TRY(app_data_dir());
  return dir / "history.json";
}

}  // namespace

Result<std::vector<ConversionHistoryEntry>> get_conversion_history() {
  auto path = TRY(history_path());
  // A missing file is an empty history, not an error.
  if (!path_exists(path)) return std::vector<ConversionHistoryEntry>{};
  auto bytes = read_file(path, file_limits::stored_small);
  if (!bytes) return fail(ErrorCode::read_failed, "履歴を読み取れませんでした。");
  auto entries = read_json_text<std::vector<ConversionHistoryEntry>>(*bytes);
  if (!entries) return fail(ErrorCode::parse_failed, "履歴を解析できませんでした。");
  return std::move(*entries);
}

Result<void> append_history(ConversionHistoryEntry entry) {
  auto path = TRY(history_path());
  auto lock = StoreLock::acquire(path);
  if (!lock) return fail(ErrorCode::output_write_failed, "履歴を保存できませんでした。");
  // A damaged history is replaced by one holding the new entry alone.
  auto entries = get_conversion_history().value_or(std::vector<ConversionHistoryEntry>{});
  entries.insert(entries.begin(), std::move(entry));
  // Entries past the limit, the oldest ones, are dropped.
  if (entries.size() > kConversionHistoryLimit) entries.resize(kConversionHistoryLimit);
  if (!make_directories(path.parent_path())) {
    return fail(ErrorCode::output_write_failed, "履歴フォルダを作成できませんでした。");
  }
  if (!write_json_file_atomic(path, entries)) {
    return fail(ErrorCode::output_write_failed, "履歴を保存できませんでした。");
  }
  return {};
}

Result<void> clear_conversion_history() {
  auto path = TRY(history_path());
  // With no file there is nothing to clear, and no file is created.
  if (!path_exists(path)) return {};
  auto lock = StoreLock::acquire(path);
  if (!lock || !write_file_atomic(path, "[]", FileAccess::owner_only)) {
    return fail(ErrorCode::output_write_failed, "履歴を削除できませんでした。");
  }
  return {};
}

}  // namespace tavrel
