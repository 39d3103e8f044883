/*
 * Stores each prediction run as one JSON file in a folder it shares with the correction files, and
 * reads, lists, updates and deletes those files. Ids are limited to letters, digits, '_' and '-'
 * and may not name a correction file, and every path is built from an id by
 * prediction_snapshot_path. Saving, deleting, clearing and updating hold the folder's StoreLock,
 * and saving creates files exclusively under the first free numbered id. A StoreIndex keeps each
 * file's header without its events: it is recorded right after a save and otherwise built on first
 * reading, so a listing only counts events.
 */
#include "prediction/snapshot_store.hpp"

#include <algorithm>

#include "records/app_data.hpp"
#include "platform/binary_forms.hpp"
#include "platform/binary_records.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/json_file.hpp"
#include "platform/json_stream.hpp"
#include "platform/store_index.hpp"
#include "platform/store_lock.hpp"
#include "platform/paths.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

// Messages passed with the error codes to fail and stored_file_error below; kNotReusable is used
// only by read_reusable_prediction_events.
constexpr std::string_view kInvalidId = "保存済み予測データのIDが不正です。";
constexpr std::string_view kNotFound = "保存済み予測データが見つかりませんでした。";
constexpr std::string_view kReadFailed = "保存済み予測データを読み取れませんでした。";
constexpr std::string_view kParseFailed = "保存済み予測データを解析できませんでした。";
constexpr std::string_view kSerializeFailed = "保存済み予測データを作成できませんでした。";
constexpr std::string_view kFolderFailed = "保存済み予測データのフォルダを作成できませんでした。";
constexpr std::string_view kNameFailed = "保存済み予測データのファイル名を作成できませんでした。";
constexpr std::string_view kWriteFailed = "保存済み予測データを書き込めませんでした。";
constexpr std::string_view kDeleteFailed = "保存済み予測データを削除できませんでした。";
constexpr std::string_view kUpdateFailed = "保存済み予測データを更新できませんでした。";
constexpr std::string_view kNotReusable = "選択された保存済み予測データは結果のみのため、再予測には使えません。";

// n runs from 0 to 99: first the bare base id, then base_1 through base_99, which is 100 names in
// all.
constexpr int kNumberedAttempts = 99;

bool is_json_file_name(const fs::path& path) { return path.extension() == ".json"; }

bool is_correction_file_name(const fs::path& path) {
  const auto name = path.filename();
  return name == kForecastCorrectionsFileName || name == kSeasonalCorrectionsFileName;
}

// The folder's entries sorted by name, so that listing and clearing go the
// same way on every machine.
Result<std::vector<fs::path>> folder_entries(const fs::path& folder) {
  // The error code is checked after opening, after each increment and once more at the end, so a
  // listing cut short is reported as a read failure rather than returned in part.
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(ErrorCode::read_failed, kReadFailed);
  std::vector<fs::path> entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(ErrorCode::read_failed, kReadFailed);
    entries.push_back(it->path());
  }
  if (ec) return fail(ErrorCode::read_failed, kReadFailed);
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The id is left empty here; write_new_snapshot sets it when it finds a free file name. Summary
// counts come from the response, and the inclusion options and safety factors come from the
// request.
InventoryPredictionSnapshot snapshot_of_run(const InventoryPredictionRequest& request,
                                            const InventoryPredictionResponse& response,
                                            std::vector<StoredInventoryEvent> processed_events,
                                            std::string_view app_version) {
  const auto& summary = response.summary;
  InventoryPredictionSnapshot s;
  // The run's own time stamp when it produced rows.
  s.generated_at = response.rows.empty() ? now_rfc3339() : response.rows.front().generated_at;
  s.prediction_start_date = summary.prediction_start_date;
  s.prediction_end_date = summary.prediction_end_date;
  s.early_window_days = summary.early_window_days;
  s.late_window_days = summary.late_window_days;
  s.history_months = summary.history_months;
  s.input_file_count = summary.input_file_count;
  s.processed_file_count = summary.processed_file_count;
  s.exported_drug_count = summary.exported_drug_count;
  s.warning_count = summary.warning_count;
  s.error_count = summary.error_count;
  s.app_version = std::string(app_version);
  s.rows = response.rows;
  s.summary = summary;
  s.warnings = response.warnings;
  s.errors = response.errors;
  s.business_day_adjustment = request.business_day_adjustment;
  s.include_acute = request.include_acute;
  s.include_prn = request.include_prn;
  s.include_topical_only = request.include_topical_only;
  s.safety_factors = request.safety_factors;
  s.processed_events = std::move(processed_events);
  // The count and the reuse flag follow the moved-in list, so a run with no processed events is
  // saved as results only.
  s.processed_event_count = s.processed_events.size();
  s.reusable_for_prediction = !s.processed_events.empty();
  return s;
}

}  // namespace

// Only ASCII letters, digits, '_' and '-' are accepted, so an id holds no '.', '/' or '\\'. For
// example, "abc-1_X" passes, while "a.b" and the empty id fail.
bool is_valid_prediction_snapshot_id(std::string_view id) {
  if (id.empty()) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

namespace {

// The correction files share the folder; an id naming one of them (in any
// case, for a file system that ignores it) must not reach it.
bool names_correction_file(std::string_view id) {
  const auto same = [&](std::string_view file_name) {
    // The stem is the file name without its last five characters, the length of ".json".
    // ranges::equal answers false when the lengths differ, and otherwise compares with ASCII case
    // folded, so "ABC" matches "abc.json".
    const std::string_view stem = file_name.substr(0, file_name.size() - std::string_view(".json").size());
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(id, stem, [&](char a, char b) { return lower(a) == lower(b); });
  };
  return same(kForecastCorrectionsFileName) || same(kSeasonalCorrectionsFileName);
}

}  // namespace

// Rejected ids are reported as unsafe_output_detected, before any file is touched.
Result<fs::path> prediction_snapshot_path(const fs::path& folder, std::string_view id) {
  if (!is_valid_prediction_snapshot_id(id) || names_correction_file(id)) {
    return fail(ErrorCode::unsafe_output_detected, kInvalidId);
  }
  return folder / (std::string(id) + ".json");
}

namespace {

// A snapshot file that cannot be read or parsed while the snapshots are
// listed is named in the error, so that the user can find it.
std::unexpected<Error> snapshot_file_error(ErrorCode code, const fs::path& file) {
  // Every code other than read_failed is reported as parse_failed, each time with the file named.
  return std::unexpected(code == ErrorCode::read_failed ? stored_file_error(ErrorCode::read_failed, kReadFailed, file)
                                                        : stored_file_error(ErrorCode::parse_failed, kParseFailed, file));
}

}  // namespace

namespace {

Result<InventoryPredictionSnapshot> read_snapshot_file_counting(const fs::path& path,
                                                                         CountedLists* counted) {
  // counted, when given, receives the lengths of the lists it names; it is null for a plain read.
  auto snapshot = read_stream_file<InventoryPredictionSnapshot>(path, counted);
  if (!snapshot) return snapshot_file_error(snapshot.error().code, path);
  return std::move(*snapshot);
}

}  // namespace

namespace {

// What the index keeps of a snapshot file: the outcome of its strict reading
// and the snapshot without its events (which are checked and counted), the
// part that the listing and the forecast review read of it.
constexpr std::string_view kHeaderIndex = "prediction-snapshot-header";
// Passed together with kHeaderIndex to every StoreIndex opened here, for reading, recording and
// pruning alike.
constexpr std::uint32_t kHeaderIndexVersion = 2;
// First byte of an index payload. kParsed is followed by the event count and the binary snapshot;
// kUnparsable stands alone.
constexpr std::uint8_t kParsed = 1;
constexpr std::uint8_t kUnparsable = 2;

struct SnapshotHeader {
  InventoryPredictionSnapshot snapshot;
  std::uint64_t counted_events = 0;
};

// When the index has no entry, the callback reads the file once. An unreadable file records
// nothing and its error is returned. A file that does not parse is kept as kUnparsable, so later
// listings report it again without re-reading it. A file that parses is kept with its event count
// and its header.
Result<SnapshotHeader> read_snapshot_header(const fs::path& folder, const fs::path& path) {
  const StoreIndex index(folder, kHeaderIndex, kHeaderIndexVersion);
  std::optional<Error> unreadable;
  auto payload = index.find_or_make(path, [&]() -> std::optional<std::string> {
    // Only the length of processedEvents is taken; the header is stored without those events.
    CountedLists events({"processedEvents"});
    auto snapshot = read_stream_file<InventoryPredictionSnapshot>(path, &events);
    if (!snapshot && snapshot.error().code == ErrorCode::read_failed) {
      unreadable = snapshot_file_error(ErrorCode::read_failed, path).error();
      return std::nullopt;
    }
    BinaryWriter w;
    w.raw(snapshot ? kParsed : kUnparsable);
    if (snapshot) {
      w.raw(static_cast<std::uint64_t>(events.counts[0]));
      write_binary(w, *snapshot);
    }
    return w.finish();
  });
  if (!payload) return std::unexpected(*unreadable);
  BinaryReader r(*payload);
  std::uint8_t status = 0;
  SnapshotHeader header;
  // A kUnparsable payload with nothing after it repeats the parse error. If the status byte cannot
  // be read, status stays 0 and the code falls through to a direct read of the file.
  if (r.raw(status) && status == kUnparsable && r.at_end()) {
    return snapshot_file_error(ErrorCode::parse_failed, path);
  }
  // A payload is accepted only when every part decodes and nothing is left over.
  if (status == kParsed && r.raw(header.counted_events) && read_binary(r, header.snapshot) && r.at_end()) {
    return header;
  }
  // Not what this version writes: read the file itself.
  CountedLists events({"processedEvents"});
  auto snapshot = TRY(read_snapshot_file_counting(path, &events));
  return SnapshotHeader{std::move(snapshot), events.counts[0]};
}

// Records what a reading would make of a snapshot file just written: the
// snapshot without its events (`header`) and their number.
void record_written_snapshot(const fs::path& folder, const InventoryPredictionSnapshot& header,
                             std::uint64_t events) {
  // If the path or the file's identity cannot be had, nothing is recorded, and the next reading
  // builds the entry from the file itself.
  auto path = prediction_snapshot_path(folder, header.id);
  if (!path) return;
  auto identity = stored_file_identity(*path);
  if (!identity) return;
  BinaryWriter w;
  w.raw(kParsed);
  w.raw(events);
  write_binary(w, header);
  StoreIndex(folder, kHeaderIndex, kHeaderIndexVersion).record(*path, *identity, w.finish());
}

}  // namespace

// A missing folder gives an empty list. Non-JSON entries and the correction files are dropped, and
// name order is kept.
Result<std::vector<fs::path>> prediction_snapshot_files(const fs::path& folder) {
  if (!path_exists(folder)) return std::vector<fs::path>{};
  auto entries = TRY(folder_entries(folder));
  std::erase_if(entries, [](const fs::path& path) { return !is_json_file_name(path) || is_correction_file_name(path); });
  return entries;
}

// with_events chooses a full read of the file or the index header. Example: a.json holding id "b"
// is answered by reading b.json; if b.json is missing the answer is snapshot_not_found. The second
// read is not checked for a mismatch again.
Result<InventoryPredictionSnapshot> read_listed_prediction_snapshot(const fs::path& folder,
                                                                             const fs::path& path, bool with_events) {
  // Without its events a snapshot is what the index keeps of it.
  auto read = [&](const fs::path& file) -> Result<InventoryPredictionSnapshot> {
    if (with_events) return read_snapshot_file(file);
    auto header = TRY(read_snapshot_header(folder, file));
    return std::move(header.snapshot);
  };
  auto snapshot = TRY(read(path));
  // A file whose stored id names another file is read the way a lookup by
  // that id reads it.
  if (path.stem() != snapshot.id) {
    auto by_id = TRY(prediction_snapshot_path(folder, snapshot.id));
    if (!path_exists(by_id)) return fail(ErrorCode::snapshot_not_found, kNotFound);
    return read(by_id);
  }
  return snapshot;
}

void prune_snapshot_index(const fs::path& folder) {
  StoreIndex(folder, kHeaderIndex, kHeaderIndexVersion).prune();
}

// Stable and descending by generated_at string comparison, so ties keep the file-name order from
// folder_entries.
void sort_newest_first(std::vector<InventoryPredictionSnapshot>& snapshots) {
  std::stable_sort(snapshots.begin(), snapshots.end(),
                   [](const auto& a, const auto& b) { return a.generated_at > b.generated_at; });
}

Result<InventoryPredictionSnapshot> read_snapshot_file(const fs::path& path) {
  return read_snapshot_file_counting(path, nullptr);
}

// Any failure of to_json_text becomes output_write_failed with the serialize message.
Result<std::string> serialize_snapshot(const InventoryPredictionSnapshot& snapshot) {
  auto text = to_json_text(snapshot, JsonStyle::pretty);
  if (!text) return fail(ErrorCode::output_write_failed, kSerializeFailed);
  return std::move(*text);
}

// An invalid id gives unsafe_output_detected, a missing file gives snapshot_not_found, and any
// other failure comes from reading or parsing the file.
Result<InventoryPredictionSnapshot> read_prediction_snapshot(const fs::path& folder, std::string_view id) {
  auto path = TRY(prediction_snapshot_path(folder, id));
  if (!path_exists(path)) return fail(ErrorCode::snapshot_not_found, kNotFound);
  return read_snapshot_file(path);
}

Result<InventoryPredictionSnapshot> save_prediction_snapshot(
    const fs::path& folder, const InventoryPredictionRequest& request, const InventoryPredictionResponse& response,
    std::vector<StoredInventoryEvent> processed_events, std::string_view app_version) {
  return save_prediction_snapshot_at(folder, request, response, std::move(processed_events), app_version, now_utc());
}

namespace {

// Writes `value` (the snapshot, whose id is set here) under the first free id
// of the clock reading.
template <class Value>
Result<void> write_new_snapshot(const fs::path& folder, InventoryPredictionSnapshot& snapshot,
                                         const Value& value, SystemTime now) {
  // The lock is held until return. JsonFileMode::exclusive makes a taken name fail with
  // file_exists, which moves on to the next number. A non-finite value ends the save at once, as
  // does any other I/O error. After 100 taken names the save fails with the name message.
  if (!make_directories(folder)) return fail(ErrorCode::output_write_failed, kFolderFailed);
  auto lock = StoreLock::acquire(folder);
  if (!lock) return fail(ErrorCode::output_write_failed, kWriteFailed);
  const std::string base = std::string(kPredictionSnapshotIdPrefix) + format_id_stamp(now);
  for (int n = 0; n <= kNumberedAttempts; ++n) {
    snapshot.id = n == 0 ? base : base + "_" + std::to_string(n);
    auto path = TRY(prediction_snapshot_path(folder, snapshot.id));
    auto written = write_json_file(path, value, JsonStyle::pretty, JsonFileMode::exclusive);
    if (written) return {};
    if (written.error().not_finite) return fail(ErrorCode::output_write_failed, kSerializeFailed);
    if (written.error().io != std::errc::file_exists) {
      return fail(ErrorCode::output_write_failed, kWriteFailed);
    }
  }
  return fail(ErrorCode::output_write_failed, kNameFailed);
}

}  // namespace

Result<InventoryPredictionSnapshot> save_prediction_snapshot_at(
    const fs::path& folder, const InventoryPredictionRequest& request, const InventoryPredictionResponse& response,
    std::vector<StoredInventoryEvent> processed_events, std::string_view app_version, SystemTime now) {
  // The same object is both the record that receives the id and the value written.
  auto snapshot = snapshot_of_run(request, response, std::move(processed_events), app_version);
  TRY(write_new_snapshot(folder, snapshot, snapshot, now));
  // The copy without events is what a header read of the new file would give; recording it lets
  // the first listing skip re-reading the file.
  InventoryPredictionSnapshot header = snapshot;
  header.processed_events = {};
  record_written_snapshot(folder, header, snapshot.processed_events.size());
  return snapshot;
}

Result<InventoryPredictionSnapshot> save_prediction_snapshot_of_run(
    const fs::path& folder, const InventoryPredictionRequest& request, const InventoryPredictionResponse& response,
    const ProcessedEvents& processed_events, std::string_view app_version) {
  return save_prediction_snapshot_of_run_at(folder, request, response, processed_events, app_version, now_utc());
}

Result<InventoryPredictionSnapshot> save_prediction_snapshot_of_run_at(
    const fs::path& folder, const InventoryPredictionRequest& request, const InventoryPredictionResponse& response,
    const ProcessedEvents& processed_events, std::string_view app_version, SystemTime now) {
  // The snapshot's own list stays empty, and its count and reuse flag are set from the run's
  // events. The events reach the file only through SnapshotOfRun, so the answer holds none.
  auto snapshot = snapshot_of_run(request, response, {}, app_version);
  snapshot.processed_event_count = processed_events.size();
  snapshot.reusable_for_prediction = !processed_events.empty();
  TRY(write_new_snapshot(folder, snapshot, SnapshotOfRun{snapshot, processed_events}, now));
  // snapshot has no events, so it serves directly as the header.
  record_written_snapshot(folder, snapshot, processed_events.size());
  return snapshot;
}

// Reads go through the header index and the file's own path, with no redirect by id. The first
// file that cannot be read or parsed ends the listing with that file named.
Result<std::vector<InventoryPredictionSnapshotSummary>> list_prediction_snapshots(const fs::path& folder) {
  std::vector<InventoryPredictionSnapshotSummary> summaries;
  if (!path_exists(folder)) return summaries;
  auto entries = TRY(folder_entries(folder));
  for (const auto& path : entries) {
    if (!is_json_file_name(path) || is_correction_file_name(path)) continue;
    // Every file is checked whole by the reading rules; its events are only
    // counted, never held.
    auto header = TRY(read_snapshot_header(folder, path));
    auto summary = snapshot_summary(header.snapshot);
    // Example: a stored count of 300 with 0 events counted lists 300 and is not reusable; the flag
    // follows only the events the file holds.
    summary.processed_event_count = std::max(header.snapshot.processed_event_count, header.counted_events);
    summary.reusable_for_prediction = header.counted_events > 0;
    summaries.push_back(std::move(summary));
  }
  std::stable_sort(summaries.begin(), summaries.end(),
                   [](const auto& a, const auto& b) { return a.generated_at > b.generated_at; });
  return summaries;
}

Result<std::vector<InventoryPredictionSnapshot>> read_all_prediction_snapshots(const fs::path& folder) {
  std::vector<InventoryPredictionSnapshot> snapshots;
  auto files = TRY(prediction_snapshot_files(folder));
  for (const auto& path : files) {
    // Reads each file with its events; the first failure ends the whole read.
    auto snapshot = TRY(read_listed_prediction_snapshot(folder, path, true));
    snapshots.push_back(std::move(snapshot));
  }
  sort_newest_first(snapshots);
  return snapshots;
}

// A bad id is an error. A missing file is success with nothing done, and it is checked before the
// lock is taken.
Result<void> delete_prediction_snapshot(const fs::path& folder, std::string_view id) {
  auto path = TRY(prediction_snapshot_path(folder, id));
  if (!path_exists(path)) return {};
  auto lock = StoreLock::acquire(folder);
  if (!lock) return fail(ErrorCode::output_write_failed, kDeleteFailed);
  if (!remove_file_if_exists(path)) return fail(ErrorCode::output_write_failed, kDeleteFailed);
  return {};
}

// Every .json entry in the folder is removed and counted under the lock. The first failed removal
// ends the call, and the files removed before it stay gone.
Result<std::uint64_t> clear_prediction_snapshots(const fs::path& folder) {
  if (!path_exists(folder)) return 0;
  auto lock = StoreLock::acquire(folder);
  if (!lock) return fail(ErrorCode::output_write_failed, kDeleteFailed);
  auto entries = TRY(folder_entries(folder));
  std::uint64_t removed = 0;
  for (const auto& path : entries) {
    if (!is_json_file_name(path)) continue;
    std::error_code ec;
    if (!fs::remove(path, ec) || ec) return fail(ErrorCode::output_write_failed, kDeleteFailed);
    ++removed;
  }
  // What the index kept of them goes with them, and so does what a save
  // killed half-way left (events of patients among it).
  clear_store_index(folder);
  remove_leftover_temp_files(folder, LeftoverAge::any);
  return removed;
}

Result<InventoryPredictionSnapshot> update_snapshot_output_files(
    const fs::path& folder, std::string_view id, const std::optional<fs::path>& csv_path,
    const std::optional<fs::path>& report_path) {
  // The id is checked before the lock so a bad id never waits for it. Only the id's error is kept
  // here.
  TRY(prediction_snapshot_path(folder, id));
  auto lock = StoreLock::acquire(folder);
  if (!lock) return fail(ErrorCode::output_write_failed, kUpdateFailed);
  auto snapshot = TRY(read_prediction_snapshot(folder, id));
  // Only the file names are kept; an absent path clears the stored name.
  snapshot.output_csv_file_name = csv_path ? std::optional(basename(*csv_path)) : std::nullopt;
  snapshot.report_file_name = report_path ? std::optional(basename(*report_path)) : std::nullopt;
  // snapshot_path cannot fail here: the read above checked the id.
  auto written = write_json_file(*prediction_snapshot_path(folder, id), snapshot, JsonStyle::pretty,
                                 JsonFileMode::replace);
  if (!written && written.error().not_finite) {
    return fail(ErrorCode::output_write_failed, kSerializeFailed);
  }
  if (!written) return fail(ErrorCode::output_write_failed, kUpdateFailed);
  return snapshot;
}

// Ids are read in order and their events are appended as they lie, without any merge. The first
// snapshot that cannot be read, or that holds no events, ends it.
Result<std::vector<StoredInventoryEvent>> read_reusable_prediction_events(const fs::path& folder,
                                                                                   std::span<const std::string> ids) {
  std::vector<StoredInventoryEvent> events;
  for (const auto& id : ids) {
    auto snapshot = TRY(read_prediction_snapshot(folder, id));
    if (snapshot.processed_events.empty()) {
      return fail(ErrorCode::snapshot_not_reusable, kNotReusable);
    }
    events.insert(events.end(), std::make_move_iterator(snapshot.processed_events.begin()),
                  std::make_move_iterator(snapshot.processed_events.end()));
  }
  return events;
}

}  // namespace tavrel
