/*
 * Commands over the stored prediction snapshots, plus the export of a prediction. Each snapshot
 * command first looks up the snapshot folder and then lists, reads or deletes through it. The
 * export recomputes the run in memory, writes the CSV and then the report, and notes both file
 * names in the named snapshot. If that note fails, the result gets a warning and is not refused.
 */
#include "prediction/prediction_commands.hpp"

#include "records/app_data.hpp"
#include "prediction/csv_export.hpp"
#include "records/error_conversion.hpp"
#include "prediction/prediction_inputs.hpp"
#include "prediction/report.hpp"
#include "prediction/snapshot_store.hpp"
#include "platform/text_decoding.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

// Result paths are handed back as text decoded leniently from the path's native form, so a path
// that does not decode still gives text instead of a failure.
std::string path_text(const fs::path& path) { return decode_utf8_lossy(path.native()).text; }

// Records the exported file names in the snapshot; answers the failure's
// message when that cannot be done.
std::optional<std::string> record_output_files(std::string_view snapshot_id, const fs::path& csv_path,
                                               const fs::path& report_path) {
  // Either failure comes back as a plain message, not an error, so the files already written stay
  // part of a successful answer; nullopt means both names were recorded.
  auto dir = inventory_prediction_snapshot_dir();
  if (!dir) return dir.error().message;
  auto updated = update_snapshot_output_files(*dir, snapshot_id, csv_path, report_path);
  if (!updated) return updated.error().message;
  return std::nullopt;
}

}  // namespace

Result<std::vector<InventoryPredictionSnapshotSummary>> get_inventory_prediction_snapshots() {
  // If the snapshot folder cannot be found, that failure is the answer and no snapshot is touched.
  auto dir = TRY(inventory_prediction_snapshot_dir());
  return list_prediction_snapshots(dir);
}

Result<InventoryPredictionSnapshot> get_inventory_prediction_snapshot(std::string id) {
  auto dir = TRY(inventory_prediction_snapshot_dir());
  return read_prediction_snapshot(dir, id);
}

Result<void> delete_inventory_prediction_snapshot(std::string id) {
  auto dir = TRY(inventory_prediction_snapshot_dir());
  return delete_prediction_snapshot(dir, id);
}

Result<InventoryPredictionExportResult> export_inventory_prediction_csv(
    InventoryPredictionExportRequest request) {
  // If the recomputation fails, the export ends before any file is written.
  auto prepared = TRY(predict_in_memory(request.prediction));
  const auto& drug_master = prepared.drug_master;
  std::optional<fs::path> drug_master_path;
  if (drug_master.path) drug_master_path = fs::path(*drug_master.path);
  return write_prediction_export(request, std::move(prepared.run.response), drug_master_path, drug_master.load_error);
}

Result<InventoryPredictionExportResult> write_prediction_export(
    const InventoryPredictionExportRequest& request, InventoryPredictionResponse run,
    const std::optional<fs::path>& drug_master_path, const std::optional<Error>& drug_master_error) {
  // A drug master failure counts as a run error, so success turns false, but the files are still
  // written.
  if (drug_master_error) run.errors.push_back(*drug_master_error);
  run.summary.error_count = run.errors.size();
  // Success is fixed here, before the snapshot is updated, so a failure to record the file names
  // adds only a warning.
  const bool success = run.errors.empty();

  const auto csv_path = TRY(write_inventory_prediction_csv(fs::path(request.output_dir), run.rows,
                                                           request.csv_with_bom, request.decimal_places));
  // The report is given the CSV's path, so the CSV has to be written first.
  const auto report_path =
      TRY(write_inventory_prediction_report(fs::path(request.output_dir), csv_path, request.prediction, run.summary,
                                            run.warnings, run.errors, drug_master_path, kAppVersion));

  if (request.snapshot_id) {
    if (auto failure = record_output_files(*request.snapshot_id, csv_path, report_path)) {
      run.warnings.push_back(InventoryWarning::make(InventoryWarningCode::inventory_snapshot_save_failed, *failure));
      run.summary.warning_count = run.warnings.size();
    }
  }

  InventoryPredictionExportResult result;
  result.success = success;
  result.output_csv_path = path_text(csv_path);
  result.report_path = path_text(report_path);
  // One CSV row is written per drug, so 120 rows give a count of 120.
  result.exported_drug_count = run.rows.size();
  result.warning_count = run.warnings.size();
  result.error_count = run.errors.size();
  result.summary = std::move(run.summary);
  result.warnings = std::move(run.warnings);
  result.errors = std::move(run.errors);
  return result;
}

}  // namespace tavrel
