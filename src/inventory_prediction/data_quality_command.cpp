/*
 * Gathers, for a prediction request, the same input a prediction would use: events extracted from
 * the named files plus the reusable stored events, the count of files already imported, and any
 * pharmacy fingerprint mismatch. All of this is then handed to analyze_input_quality. A missing
 * drug master, a failed import inspection and a fingerprint mismatch do not fail the command; each
 * becomes an input to the report.
 */
#include "inventory_prediction/data_quality_command.hpp"

#include <algorithm>
#include <map>

#include "app/app_data.hpp"
#include "app/settings.hpp"
#include "inventory_prediction/error_conversion.hpp"
#include "inventory_prediction/patient_key.hpp"
#include "inventory_prediction/prediction_pipeline.hpp"
#include "inventory_prediction/reusable_events.hpp"
#include "inventory_prediction/snapshot_store.hpp"
#include "receipt/dataset_storage.hpp"
#include "receipt/drug_master.hpp"
#include "receipt/import_fingerprints.hpp"

namespace tavrel::data_quality {

CommandResult<InventoryDataQualityReport> analyze_inventory_data_quality_with(
    const InventoryPredictionRequest& request, const ReusableEventsLoader& load_reusable) {
  const AppSettings settings = settings_or_default();
  auto key = load_or_create_secret_key();
  if (!key) return std::unexpected(command_error_from_inventory_error(key.error()));

  // A path in the request overrides the settings. master_configured records whether any path was
  // given even if loading then fails, so the report can tell "not configured" apart from "not
  // loaded".
  const auto master_path = request.drug_master_path ? request.drug_master_path : settings.drug_master_path;
  const bool master_configured = master_path.has_value();
  std::optional<DrugMaster> master;
  if (auto loaded = load_drug_master(master_path)) master = std::move(*loaded);

  auto extraction = extract_stored_inventory_events(request.file_paths, master, *key);
  std::vector<StoredInventoryEvent> events = std::move(extraction.events);
  auto reusable = load_reusable(request);
  if (!reusable) return std::unexpected(reusable.error());
  // The reusable events are appended after the extracted ones.
  std::move(reusable->begin(), reusable->end(), std::back_inserter(events));

  auto dir = app_data_dir();
  if (!dir) return std::unexpected(dir.error());
  std::uint64_t duplicates = 0;
  // If the inspection fails, the duplicate count stays at zero instead of failing the command.
  if (auto inspection = inspect_receipt_file_import(request.file_paths, *key, *dir / kReceiptDatasetFolder)) {
    duplicates = inspection->duplicate_file_count;
  }

  // The data folder is resolved again before the fingerprint check, and a failure at this point is
  // returned as an error.
  dir = app_data_dir();
  if (!dir) return std::unexpected(dir.error());
  std::optional<std::string> mismatch;
  if (auto checked = verify_receipt_pharmacy_fingerprint(request.file_paths, *key, *dir / kReceiptDatasetFolder);
      !checked) {
    mismatch = checked.error().message;
  }

  // The start date is checked only after every file has been read; a date that cannot be parsed
  // gives PARSE_FAILED.
  const auto start = parse_date(request.prediction_start_date);
  if (!start) return command_error(ErrorCode::parse_failed, "発注対象期間の開始日を確認してください。");
  return analyze_input_quality(events, *start, request.history_months, master_configured, duplicates,
                               extraction.errors.size(), mismatch);
}

CommandResult<InventoryDataQualityReport> analyze_inventory_data_quality(InventoryPredictionRequest request) {
  return analyze_inventory_data_quality_with(request, [](const InventoryPredictionRequest& r) { return load_reusable_inventory_events(r); });
}

}  // namespace tavrel::data_quality
