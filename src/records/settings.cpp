#include "records/settings.hpp"

#include "records/app_data.hpp"
#include "platform/file_limits.hpp"
#include "platform/files.hpp"

namespace tavrel {

void write_json(JsonWriter& w, const AppSettings& s) {
  w.begin_object();
  write_field(w, "csvWithBom", s.csv_with_bom);
  write_field(w, "includeQuantityStatsByDefault", s.include_quantity_stats_by_default);
  write_field(w, "decimalPlaces", s.decimal_places);
  write_field(w, "confirmOverwrite", s.confirm_overwrite);
  write_field(w, "checkUpdatesOnStartup", s.check_updates_on_startup);
  write_field(w, "saveHistory", s.save_history);
  write_field(w, "includeInputFileNamesInReport", s.include_input_file_names_in_report);
  write_field(w, "drugMasterPath", s.drug_master_path);
  write_field(w, "drugMasterImportedAt", s.drug_master_imported_at);
  write_field(w, "adoptedMedicineUploadUrl", s.adopted_medicine_upload_url);
  write_field(w, "deadStockCandidateUploadUrl", s.dead_stock_candidate_upload_url);
  w.end_object();
}

template <>
Result<AppSettings> read_json<AppSettings>(const Json& j) {
  ObjectReader r(j, "AppSettings");
  AppSettings s;
  r.required("csvWithBom", s.csv_with_bom);
  r.required("includeQuantityStatsByDefault", s.include_quantity_stats_by_default);
  r.required("decimalPlaces", s.decimal_places);
  r.required("confirmOverwrite", s.confirm_overwrite);
  r.required("checkUpdatesOnStartup", s.check_updates_on_startup);
  r.required("saveHistory", s.save_history);
  r.required("includeInputFileNamesInReport", s.include_input_file_names_in_report);
  r.optional("drugMasterPath", s.drug_master_path);
  r.optional("drugMasterImportedAt", s.drug_master_imported_at);
  r.optional("adoptedMedicineUploadUrl", s.adopted_medicine_upload_url);
  r.optional("deadStockCandidateUploadUrl", s.dead_stock_candidate_upload_url);
  return r.finish(std::move(s));
}

Result<AppSettings> get_settings() {
  auto dir = TRY(app_data_dir());
  const auto path = dir / "settings.json";
  if (!path_exists(path)) return AppSettings{};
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
  if (!write_json_file_atomic(dir / "settings.json", settings)) {
    return fail(ErrorCode::output_write_failed, "設定を保存できませんでした。");
  }
  return settings;
}

AppSettings settings_or_default() { return get_settings().value_or(AppSettings{}); }

}  // namespace tavrel
