/*
 * Keeps each stock snapshot as one pretty JSON file named after its id and lists, reads, saves and
 * deletes those files. The private list_snapshot_files is the shared scan: it reads every .json
 * file, drops any that fail to read or parse, and sorts their summaries by importedAt, newest
 * first. Listing, clearing and finding the newest snapshot all go through that scan. Saving,
 * deleting and clearing take StoreLock on the folder, while reads do not. The commands at the end
 * find the folder under the application data folder on each call and hand over to the folder-based
 * functions.
 */
#include "stock_import/snapshot.hpp"

#include <algorithm>
#include <system_error>

#include "records/app_data.hpp"
#include "platform/file_limits.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/store_lock.hpp"
#include "stock_import/store_ids.hpp"

namespace tavrel::stock_import {

namespace fs = std::filesystem;

namespace {

// Tries to reuse an id this many milliseconds ahead before giving up.
constexpr int kIdAttempts = 1000;

// The path is kept beside the summary so that clearing removes the file that was actually scanned,
// and reading the newest snapshot can open it again.
struct ListedSnapshot {
  fs::path path;
  StockSnapshotSummary summary;
};

// The readable snapshots with their files, newest importedAt first.
Result<std::vector<ListedSnapshot>> list_snapshot_files(const fs::path& folder) {
  std::vector<ListedSnapshot> listed;
  // A folder that does not exist yet lists as empty rather than failing.
  if (!path_exists(folder)) return listed;
  constexpr std::string_view kListFailed = "現在庫データ一覧を読み取れませんでした。";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(ErrorCode::read_failed, kListFailed);
  // Errors come back through ec instead of exceptions; a failed increment can end the loop, so ec
  // is checked again after it.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(ErrorCode::read_failed, kListFailed);
    const fs::path path = it->path();
    if (path.extension() != ".json") continue;
    auto snapshot = read_snapshot_file(path);
    // A file that cannot be read or parsed is skipped, so one damaged file does not hide the rest.
    if (!snapshot) continue;
    listed.push_back({path, snapshot_summary(*snapshot)});
  }
  if (ec) return fail(ErrorCode::read_failed, kListFailed);
  // importedAt is compared as text, and stable_sort keeps the folder's order among equal times,
  // which read_newest_stock_snapshot relies on.
  std::stable_sort(listed.begin(), listed.end(), [](const ListedSnapshot& a, const ListedSnapshot& b) {
    return a.summary.imported_at > b.summary.imported_at;
  });
  return listed;
}

}  // namespace

void write_json(JsonWriter& w, const StockSnapshotSummary& s) {
  w.begin_object();
  write_field(w, "stockSnapshotId", s.stock_snapshot_id);
  write_field(w, "importedAt", s.imported_at);
  write_field(w, "stockAsOfDate", s.stock_as_of_date);
  write_field(w, "sourceFileBasename", s.source_file_basename);
  write_field(w, "rowCount", s.row_count);
  write_field(w, "validRowCount", s.valid_row_count);
  write_field(w, "warningCount", s.warning_count);
  write_field(w, "mappingId", s.mapping_id);
  write_field(w, "appVersion", s.app_version);
  w.end_object();
}

// The id is checked before it becomes part of a path, so an id such as "../x" fails instead of
// leaving the folder; "abc" gives folder/abc.json.
Result<fs::path> snapshot_path(const fs::path& folder, std::string_view id) {
  if (!is_safe_store_id(id)) return fail(ErrorCode::unsafe_output_detected, "安全でない現在庫データIDです。");
  return folder / (std::string(id) + ".json");
}

std::string new_snapshot_id() { return store_id_at(kStockSnapshotIdPrefix, now_utc()); }

// Copies every field except source_file_hash, items and warnings.
StockSnapshotSummary snapshot_summary(const StockSnapshot& s) {
  return StockSnapshotSummary{s.stock_snapshot_id, s.imported_at,     s.stock_as_of_date,
                              s.source_file_basename, s.row_count,   s.valid_row_count,
                              s.warning_count,     s.mapping_id,      s.app_version};
}

// Reading is bounded by file_limits::stored_record, and a read failure and a parse failure give
// different error codes.
Result<StockSnapshot> read_snapshot_file(const fs::path& path) {
  auto bytes = read_file(path, file_limits::stored_record);
  if (!bytes) return fail(ErrorCode::read_failed, "現在庫データを読み取れませんでした。");
  auto snapshot = read_json_text<StockSnapshot>(*bytes);
  if (!snapshot) return fail(ErrorCode::parse_failed, "現在庫データを解析できませんでした。");
  return std::move(*snapshot);
}

Result<StockSnapshot> read_stock_snapshot(const fs::path& folder, std::string_view id) {
  auto path = TRY(snapshot_path(folder, id));
  // An id that passes the check but has no file gives file_not_found, not read_failed.
  if (!path_exists(path)) return fail(ErrorCode::file_not_found, "現在庫データが見つかりません。");
  return read_snapshot_file(path);
}

Result<StockSnapshot> save_stock_snapshot(const fs::path& folder, StockSnapshot snapshot) {
  if (!make_directories(folder)) {
    return fail(ErrorCode::output_write_failed, "現在庫データ保存フォルダを作成できませんでした。");
  }
  constexpr std::string_view kWriteFailed = "現在庫データを保存できませんでした。";
  // The lock is held for the whole loop, so no other locked writer can take an id between the
  // check and the write.
  auto lock = StoreLock::acquire(folder);
  if (!lock) return fail(ErrorCode::output_write_failed, kWriteFailed);
  for (int attempt = 0; attempt < kIdAttempts; ++attempt) {
    auto path = TRY(snapshot_path(folder, snapshot.stock_snapshot_id));
    // The text is made again on each attempt because the id may have changed since the last one.
    auto text = to_json_text(snapshot, JsonStyle::pretty);
    if (!text) return fail(ErrorCode::output_write_failed, kWriteFailed);
    auto written = write_file_exclusive(path, *text, FileAccess::owner_only);
    // write_file_exclusive refuses an existing file; only that refusal moves the id on, and any
    // other error ends the save.
    if (written) return snapshot;
    // Two imports within one millisecond: the later one takes the next free id.
    auto next = written.error() == std::errc::file_exists
                    ? next_store_id(kStockSnapshotIdPrefix, snapshot.stock_snapshot_id)
                    : std::nullopt;
    // next_store_id gives none for an id not in prefix-plus-stamp form, so such an id fails on its
    // first clash.
    if (!next) return fail(ErrorCode::output_write_failed, kWriteFailed);
    snapshot.stock_snapshot_id = std::move(*next);
  }
  return fail(ErrorCode::output_write_failed, kWriteFailed);
}

Result<std::vector<StockSnapshotSummary>> list_stock_snapshots(const fs::path& folder) {
  auto listed = TRY(list_snapshot_files(folder));
  std::vector<StockSnapshotSummary> summaries;
  summaries.reserve(listed.size());
  for (auto& entry : listed) summaries.push_back(std::move(entry.summary));
  return summaries;
}

Result<void> delete_stock_snapshot(const fs::path& folder, std::string_view id) {
  auto path = TRY(snapshot_path(folder, id));
  // Deleting a missing file counts as success; the existence check happens before the lock is
  // taken.
  if (!path_exists(path)) return {};
  auto lock = StoreLock::acquire(folder);
  if (!lock || !remove_file_if_exists(path)) {
    return fail(ErrorCode::output_write_failed, "現在庫データを削除できませんでした。");
  }
  return {};
}

Result<fs::path> stock_snapshot_dir() {
  auto dir = TRY(app_data_dir());
  return dir / kStockSnapshotFolder;
}

Result<std::uint64_t> clear_all_stock_snapshots(const fs::path& folder) {
  if (!path_exists(folder)) return 0;
  // The lock is taken before the scan so that listing and removal happen under one hold.
  auto lock = StoreLock::acquire(folder);
  if (!lock) return fail(ErrorCode::output_write_failed, "現在庫データを削除できませんでした。");
  auto listed = TRY(list_snapshot_files(folder));
  std::uint64_t removed = 0;
  // Only parsed snapshots are listed, so .json files that could not be read stay in the folder.
  for (const auto& entry : listed) {
    std::error_code ec;
    // The file that was listed is the one removed, whatever id it holds.
    if (fs::remove(entry.path, ec)) {
      ++removed;
    } else if (ec) {
      return fail(ErrorCode::output_write_failed, "現在庫データを削除できませんでした。");
    }
  }
  remove_leftover_temp_files(folder, LeftoverAge::any);
  return removed;
}

Result<std::optional<StockSnapshot>> read_newest_stock_snapshot(const fs::path& folder) {
  auto listed = TRY(list_snapshot_files(folder));
  if (listed.empty()) return std::optional<StockSnapshot>();
  // The listing is newest first and stable: the last entry sharing the
  // greatest time is the later one in the folder's order.
  auto newest = listed.begin();
  // The loop walks the leading run of equal times. For times T, T, S it stops at S and leaves
  // newest on the second T.
  for (auto it = listed.begin(); it != listed.end() && it->summary.imported_at == newest->summary.imported_at; ++it) {
    newest = it;
  }
  // The file is read a second time here, so a read or parse failure at this point is returned as
  // an error.
  auto snapshot = TRY(read_snapshot_file(newest->path));
  return std::optional<StockSnapshot>(std::move(snapshot));
}

Result<std::vector<StockSnapshotSummary>> get_stock_snapshots() {
  auto dir = TRY(stock_snapshot_dir());
  return list_stock_snapshots(dir);
}

Result<StockSnapshot> get_stock_snapshot(std::string id) {
  auto dir = TRY(stock_snapshot_dir());
  return read_stock_snapshot(dir, id);
}

Result<void> delete_stock_snapshot_command(std::string id) {
  auto dir = TRY(stock_snapshot_dir());
  TRY(delete_stock_snapshot(dir, id));
  return {};
}

}  // namespace tavrel::stock_import
