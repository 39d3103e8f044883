#include "adopted_drugs/export_history.hpp"

#include "records/app_data.hpp"
#include "platform/file_limits.hpp"
#include "platform/files.hpp"

namespace tavrel {

void write_json(JsonWriter& w, const ConversionHistoryEntry& e) {
  w.begin_object();
  write_field(w, "executedAt", e.executed_at);
  write_field(w, "outputCsvFileName", e.output_csv_file_name);
  write_field(w, "processedFileCount", e.processed_file_count);
  write_field(w, "exportedDrugCount", e.exported_drug_count);
  write_field(w, "warningCount", e.warning_count);
  write_field(w, "judgementPeriod", e.judgement_period);
  write_field(w, "appVersion", e.app_version);
  w.end_object();
}

template <>
Result<ConversionHistoryEntry> read_json<ConversionHistoryEntry>(const Json& j) {
  ObjectReader r(j, "ConversionHistoryEntry");
  ConversionHistoryEntry e;
  r.required("executedAt", e.executed_at);
  r.required("outputCsvFileName", e.output_csv_file_name);
  r.required("processedFileCount", e.processed_file_count);
  r.required("exportedDrugCount", e.exported_drug_count);
  r.required("warningCount", e.warning_count);
  r.required("judgementPeriod", e.judgement_period);
  r.required("appVersion", e.app_version);
  return r.finish(std::move(e));
}

namespace {

Result<std::filesystem::path> history_path() {
  auto dir = TRY(app_data_dir());
  return dir / "history.json";
}

}  // namespace

Result<std::vector<ConversionHistoryEntry>> get_conversion_history() {
  auto path = TRY(history_path());
  if (!path_exists(path)) return std::vector<ConversionHistoryEntry>{};
  auto bytes = read_file(path, file_limits::stored_small);
  if (!bytes) return fail(ErrorCode::read_failed, "履歴を読み取れませんでした。");
  auto entries = read_json_text<std::vector<ConversionHistoryEntry>>(*bytes);
  if (!entries) return fail(ErrorCode::parse_failed, "履歴を解析できませんでした。");
  return std::move(*entries);
}

Result<void> append_history(ConversionHistoryEntry entry) {
  // A damaged history is replaced by one holding the new entry alone.
  auto entries = get_conversion_history().value_or(std::vector<ConversionHistoryEntry>{});
  entries.insert(entries.begin(), std::move(entry));
  if (entries.size() > kConversionHistoryLimit) entries.resize(kConversionHistoryLimit);
  auto path = TRY(history_path());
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
  if (!path_exists(path)) return {};
  if (!write_file_atomic(path, "[]", FileAccess::owner_only)) {
    return fail(ErrorCode::output_write_failed, "履歴を削除できませんでした。");
  }
  return {};
}

}  // namespace tavrel
