/*
 * Lists, reads and deletes snapshot JSON files in conversion_snapshots under the app data folder.
 * Ids become file names only through conversion_snapshot_path, which refuses any id failing
 * is_valid_record_id before the file system is touched. Listing reads every .json file in full,
 * turns each into a summary and sorts them newest first; one unreadable file makes the whole
 * listing fail. Deleting a snapshot that does not exist succeeds.
 */
#include "adopted_drugs/export_snapshots.hpp"

#include <algorithm>

#include "records/app_data.hpp"
#include "platform/file_limits.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInvalidId = "保存済み変換データのIDが不正です。";
constexpr std::string_view kNotFound = "保存済み変換データが見つかりませんでした。";
constexpr std::string_view kReadFailed = "保存済み変換データを読み取れませんでした。";
constexpr std::string_view kParseFailed = "保存済み変換データを解析できませんでした。";
constexpr std::string_view kDeleteFailed = "保存済み変換データを削除できませんでした。";

Result<fs::path> conversion_snapshot_dir() {
  auto dir = TRY(app_data_dir());
  return dir / kConversionSnapshotFolder;
}

}  // namespace

void write_json(JsonWriter& w, const ConversionSnapshot& s) {
  w.begin_object();
  write_field(w, "id", s.id);
  write_field(w, "generatedAt", s.generated_at);
  write_field(w, "outputCsvFileName", s.output_csv_file_name);
  write_field(w, "reportFileName", s.report_file_name);
  write_field(w, "rows", s.rows);
  write_field(w, "summary", s.summary);
  write_field(w, "warnings", s.warnings);
  write_field(w, "errors", s.errors);
  write_field(w, "quantityStatsIncluded", s.quantity_stats_included);
  write_field(w, "appVersion", s.app_version);
  w.end_object();
}

template <>
Result<ConversionSnapshot> read_json<ConversionSnapshot>(const Json& j) {
  ObjectReader r(j, "ConversionSnapshot");
  ConversionSnapshot s;
  r.required("id", s.id);
  r.required("generatedAt", s.generated_at);
  // Only the two file names may be absent; every other key is required.
  r.optional("outputCsvFileName", s.output_csv_file_name);
  r.optional("reportFileName", s.report_file_name);
  r.required("rows", s.rows);
  r.required("summary", s.summary);
  r.required("warnings", s.warnings);
  r.required("errors", s.errors);
  r.required("quantityStatsIncluded", s.quantity_stats_included);
  r.required("appVersion", s.app_version);
  return r.finish(std::move(s));
}

void write_json(JsonWriter& w, const ConversionSnapshotSummary& s) {
  w.begin_object();
  write_field(w, "id", s.id);
  write_field(w, "generatedAt", s.generated_at);
  write_field(w, "outputCsvFileName", s.output_csv_file_name);
  write_field(w, "reportFileName", s.report_file_name);
  write_field(w, "processedFileCount", s.processed_file_count);
  write_field(w, "exportedDrugCount", s.exported_drug_count);
  write_field(w, "warningCount", s.warning_count);
  write_field(w, "judgementPeriod", s.judgement_period);
  write_field(w, "firstSeenMonth", s.first_seen_month);
  write_field(w, "lastSeenMonth", s.last_seen_month);
  write_field(w, "appVersion", s.app_version);
  w.end_object();
}

// Months are compared as plain strings and empty ones are skipped; rows with "202401" and "202312"
// give a first month of "202312".
ConversionSnapshotSummary conversion_snapshot_summary(const ConversionSnapshot& snapshot) {
  ConversionSnapshotSummary s;
  s.id = snapshot.id;
  s.generated_at = snapshot.generated_at;
  s.output_csv_file_name = snapshot.output_csv_file_name;
  s.report_file_name = snapshot.report_file_name;
  s.processed_file_count = snapshot.summary.processed_file_count;
  s.exported_drug_count = snapshot.summary.exported_drug_count;
  s.warning_count = snapshot.summary.warning_count;
  s.judgement_period = snapshot.summary.judgement_period;
  for (const auto& row : snapshot.rows) {
    if (!row.first_seen_month.empty() && (s.first_seen_month.empty() || row.first_seen_month < s.first_seen_month)) {
      s.first_seen_month = row.first_seen_month;
    }
    // Starts empty, so any non-empty month is larger and replaces it.
    if (!row.last_seen_month.empty() && row.last_seen_month > s.last_seen_month)
      s.last_seen_month = row.last_seen_month;
  }
  s.app_version = snapshot.app_version;
  return s;
}

Result<fs::path> conversion_snapshot_path(const fs::path& dir, std::string_view id) {
  // A refused id gives this error code for reads and deletes alike.
  if (!is_valid_record_id(id)) return fail(ErrorCode::unsafe_output_detected, kInvalidId);
  return dir / (std::string(id) + ".json");
}

Result<ConversionSnapshot> read_conversion_snapshot_file(const fs::path& path) {
  auto bytes = read_file(path, file_limits::stored_record);
  if (!bytes) return fail(ErrorCode::read_failed, kReadFailed);
  auto snapshot = read_json_text<ConversionSnapshot>(*bytes);
  if (!snapshot) return fail(ErrorCode::parse_failed, kParseFailed);
  return std::move(*snapshot);
}

Result<ConversionSnapshot> read_conversion_snapshot(const fs::path& dir, std::string_view id) {
  auto path = TRY(conversion_snapshot_path(dir, id));
  // An absent file is reported as file_not_found, apart from read failures.
  if (!path_exists(path)) return fail(ErrorCode::file_not_found, kNotFound);
  return read_conversion_snapshot_file(path);
}

Result<std::vector<ConversionSnapshotSummary>> list_conversion_snapshots(const fs::path& dir) {
  std::vector<ConversionSnapshotSummary> summaries;
  if (!path_exists(dir)) return summaries;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(ErrorCode::read_failed, kReadFailed);
  std::vector<fs::path> files;
  // increment(ec) instead of ++ makes iteration errors come back in ec rather than as exceptions.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(ErrorCode::read_failed, kReadFailed);
    // The extension is compared without its dot; files of any other extension are ignored.
    if (path_extension(it->path()) == "json") files.push_back(it->path());
  }
  if (ec) return fail(ErrorCode::read_failed, kReadFailed);
  for (const auto& file : files) {
    auto snapshot = read_conversion_snapshot_file(file);
    // Named, so that the user can find the file that stops the listing.
    if (!snapshot) return std::unexpected(stored_file_error(snapshot.error().code, snapshot.error().message, file));
    summaries.push_back(conversion_snapshot_summary(*snapshot));
  }
  // generatedAt texts are compared as strings, newest first for timestamps of one format; files
  // with equal texts keep directory order.
  std::stable_sort(summaries.begin(), summaries.end(),
                   [](const auto& a, const auto& b) { return b.generated_at < a.generated_at; });
  return summaries;
}

Result<void> delete_conversion_snapshot(const fs::path& dir, std::string_view id) {
  auto path = TRY(conversion_snapshot_path(dir, id));
  // An absent file counts as deleted, so deleting twice succeeds.
  if (!path_exists(path)) return {};
  std::error_code ec;
  // remove returning false means nothing was removed, which is treated as a failure too.
  if (!fs::remove(path, ec) || ec) return fail(ErrorCode::output_write_failed, kDeleteFailed);
  return {};
}

Result<std::vector<ConversionSnapshotSummary>> get_conversion_snapshots() {
  auto dir = TRY(conversion_snapshot_dir());
  return list_conversion_snapshots(dir);
}

Result<ConversionSnapshot> get_conversion_snapshot(std::string id) {
  auto dir = TRY(conversion_snapshot_dir());
  return read_conversion_snapshot(dir, id);
}

Result<void> delete_conversion_snapshot_command(std::string id) {
  auto dir = TRY(conversion_snapshot_dir());
  TRY(delete_conversion_snapshot(dir, id));
  return {};
}

}  // namespace tavrel
