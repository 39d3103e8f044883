#include "inventory_prediction/predict_command.hpp"

#include <set>

#include "app/app_data.hpp"
#include "inventory_prediction/error_conversion.hpp"
#include "inventory_prediction/prediction_inputs.hpp"
#include "inventory_prediction/prediction_stage_times.hpp"
#include "inventory_prediction/reusable_events.hpp"
#include "inventory_prediction/snapshot_store.hpp"
#include "receipt/anonymizer.hpp"
#include "receipt/dataset_storage.hpp"
#include "receipt/import_fingerprints.hpp"
#include "receipt/market_export_command.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRepeatedFilesMessage =
    "同じ内容の.cyoは保存済み加工データに再登録せず、今回の予測計算だけに使いました。";

void add_save_failure(InventoryPredictionResponse& response, std::string_view message) {
  response.warnings.push_back(InventoryWarning::make(InventoryWarningCode::inventory_snapshot_save_failed, message));
  response.summary.warning_count = response.warnings.size();
}

// The new claims files' events and adopted rows as a claims dataset; adds
// the rows' warnings to the response.
NewReceiptDataset new_claims_dataset(const InventoryPredictionRequest& working,
                                     const ReceiptImportInspection& inspection,
                                     const std::optional<std::string>& pharmacy,
                                     const std::optional<DrugMaster>& drug_master, const SecretKey& key,
                                     InventoryPredictionResponse& response) {
  PredictionStageScope stage(PredictionStage::reading_claims);
  const auto& new_paths = inspection.new_file_paths;
  // The extraction's own warnings and errors were reported by the run.
  StoredEventExtraction extraction = extract_stored_inventory_events(new_paths, drug_master, key);
  AdoptedRows rows = build_adopted_rows_for_dataset(new_paths, drug_master, true);
  for (const auto& warning : rows.warnings) response.warnings.push_back(inventory_warning_from_safe_warning(warning));
  AdoptedRows merged = deduplicate_adopted_drug_rows_by_yj(rows.rows, true, kAppVersion);
  for (const auto& warning : merged.warnings) response.warnings.push_back(inventory_warning_from_safe_warning(warning));
  response.summary.warning_count = response.warnings.size();

  NewReceiptDataset dataset;
  dataset.source = ReceiptDatasetSource::inventory_prediction;
  dataset.judgement_period = judgement_period_for_prediction(working);
  dataset.input_file_count = new_paths.size();
  dataset.processed_file_count = new_paths.size();
  dataset.warning_count = response.warnings.size();
  dataset.error_count = response.errors.size();
  dataset.app_version = std::string(kAppVersion);
  dataset.adopted_drug_rows = std::move(merged.rows);
  dataset.import_summary = receipt_import_summary(extraction.events, inspection.existing_events,
                                                  inspection.duplicate_file_count, pharmacy.has_value());
  dataset.inventory_events = std::move(extraction.events);
  dataset.file_fingerprints = inspection.new_file_fingerprints;
  dataset.pharmacy_fingerprint = pharmacy;
  return dataset;
}

// The saved datasets with their file fingerprints alone: what the
// inspection needs of them besides their events.
std::vector<ReceiptDataset> fingerprints_only(const std::vector<ReceiptDataset>& saved) {
  std::vector<ReceiptDataset> out(saved.size());
  for (std::size_t i = 0; i < saved.size(); ++i) out[i].file_fingerprints = saved[i].file_fingerprints;
  return out;
}

// True when the request's dataset ids name every saved dataset and nothing
// else, and no two datasets share a generatedAt: then the merge of their
// events keeps, for every merge key, the event of the newest dataset, as the
// import statistics do over all datasets oldest first.
bool names_every_saved_dataset(const InventoryPredictionRequest& request, const std::vector<ReceiptDataset>& saved) {
  if (saved.empty() || request.saved_dataset_ids.empty()) return false;
  std::set<std::string_view> named(request.saved_dataset_ids.begin(), request.saved_dataset_ids.end());
  std::set<std::string_view> ids;
  std::set<std::string_view> times;
  for (const auto& dataset : saved) {
    ids.insert(dataset.id);
    if (!times.insert(dataset.generated_at).second) return false;
  }
  return ids.size() == saved.size() && named == ids;
}

CommandResult<std::vector<StoredInventoryEvent>> reusable_events_of_every_dataset(std::vector<ReceiptDataset> saved) {
  PredictionStageScope stage(PredictionStage::reading_datasets);
  return merge_dataset_events(std::move(saved));
}

// Every dataset's events, as lists one after another.
StoredEventLists every_dataset_events(const std::vector<ReceiptDataset>& saved) {
  StoredEventLists lists;
  for (const auto& dataset : saved) lists.emplace_back(dataset.inventory_events);
  return lists;
}

// The events of the datasets one after another, oldest dataset first.
std::vector<StoredInventoryEvent> every_stored_event(std::vector<ReceiptDataset> saved) {
  if (saved.size() == 1) return std::move(saved[0].inventory_events);
  std::vector<StoredInventoryEvent> events;
  for (auto& dataset : saved) {
    std::move(dataset.inventory_events.begin(), dataset.inventory_events.end(), std::back_inserter(events));
    dataset.inventory_events = {};
  }
  return events;
}

}  // namespace

std::string judgement_period_for_prediction(const InventoryPredictionRequest& request) {
  std::string_view history = "期間不明";
  if (request.history_months == 1) history = "直近1か月";
  if (request.history_months == 3) history = "直近3か月";
  if (request.history_months == 6) history = "直近6か月";
  return std::string(history) + " / 発注対象 " + request.prediction_start_date + "〜" + request.prediction_end_date +
         " / 前倒し" + std::to_string(request.early_window_days) + "日・遅れ" +
         std::to_string(request.late_window_days) + "日";
}

CommandResult<InventoryPredictionResponse> predict_inventory(InventoryPredictionRequest request) {
  return predict_inventory_over(std::move(request), []() -> CommandResult<std::vector<ReceiptDataset>> {
    auto data_dir = app_data_dir();
    if (!data_dir) return std::unexpected(data_dir.error());
    return load_all_receipt_datasets(*data_dir / kReceiptDatasetFolder);
  });
}

CommandResult<InventoryPredictionResponse> predict_inventory_over(InventoryPredictionRequest request,
                                                                  const SavedDatasetsReader& read_saved) {
  PredictionDrugMaster drug_master = load_prediction_drug_master(request);
  auto key = prediction_secret_key();
  if (!key) return std::unexpected(key.error());
  auto data_dir = app_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  const fs::path dataset_dir = *data_dir / kReceiptDatasetFolder;

  // The pharmacy check and the inspection of the selection, over one
  // reading of the saved datasets.
  std::optional<std::string> pharmacy;
  {
    PredictionStageScope stage(PredictionStage::reading_claims);
    auto selection = selection_pharmacy_fingerprint(request.file_paths, *key);
    if (!selection) return std::unexpected(selection.error());
    pharmacy = std::move(*selection);
  }
  std::vector<ReceiptDataset> saved;
  {
    PredictionStageScope stage(PredictionStage::reading_datasets);
    auto loaded = read_saved();
    if (!loaded) return std::unexpected(loaded.error());
    saved = std::move(*loaded);
  }
  if (pharmacy) {
    std::vector<std::string> saved_pharmacies;
    for (const auto& dataset : saved) {
      if (dataset.pharmacy_fingerprint) saved_pharmacies.push_back(*dataset.pharmacy_fingerprint);
    }
    if (auto checked = check_pharmacy_against_saved(*pharmacy, saved_pharmacies); !checked) {
      return std::unexpected(checked.error());
    }
  }
  std::optional<ReceiptImportInspection> inspection;
  {
    PredictionStageScope stage(PredictionStage::reading_claims);
    auto inspected = inspect_receipt_file_import(request.file_paths, *key, fingerprints_only(saved));
    if (!inspected) return std::unexpected(inspected.error());
    inspection = std::move(*inspected);
  }

  // What is computed and stored: the selection without its repeated files.
  InventoryPredictionRequest working = request;
  working.file_paths = inspection->unique_file_paths;

  // The stored events of every saved dataset, for the new dataset's import
  // statistics. When the request names every saved dataset, its merged
  // events say the same of them and stand in for them, so that a year of
  // events is held once; that merge cannot fail.
  const bool names_every_dataset = names_every_saved_dataset(request, saved);
  CommandResult<std::vector<StoredInventoryEvent>> reusable;
  if (!names_every_dataset) {
    reusable = load_reusable_inventory_events(request, saved);
    if (!reusable) return std::unexpected(reusable.error());
  }
  // The approved corrections look at the saved datasets as read above,
  // before the merge takes their events over.
  const StoredEventLists saved_events = every_dataset_events(saved);
  auto corrections = load_approved_corrections_for(working, &saved_events);
  if (!corrections) return std::unexpected(corrections.error());
  if (names_every_dataset) {
    reusable = reusable_events_of_every_dataset(std::move(saved));
    inspection->existing_events = std::move(*reusable);
  }

  PredictionRun run;
  {
    PredictionStageScope stage(PredictionStage::computing);
    run = build_prediction_response_with_events_scoped(
        working, drug_master.master, *key, names_every_dataset ? inspection->existing_events : *reusable,
        std::string(kAppVersion), corrections->multipliers, corrections->seasonal_demands);
  }
  reusable = {};
  if (!names_every_dataset) inspection->existing_events = every_stored_event(std::move(saved));
  InventoryPredictionResponse& response = run.response;
  if (inspection->duplicate_file_count > 0) {
    auto& repeated = response.warnings.emplace_back(
        InventoryWarning::make(InventoryWarningCode::inventory_duplicate_event_skipped, kRepeatedFilesMessage));
    repeated.count = inspection->duplicate_file_count;
  }
  if (drug_master.load_error) response.errors.push_back(*drug_master.load_error);
  response.summary.warning_count = response.warnings.size();
  response.summary.error_count = response.errors.size();
  response.success = response.errors.empty();
  if (!response.success) return std::move(response);

  if (!inspection->new_file_paths.empty()) {
    NewReceiptDataset dataset = new_claims_dataset(working, *inspection, pharmacy, drug_master.master, *key, response);
    PredictionStageScope stage(PredictionStage::writing_dataset);
    auto saved = save_receipt_dataset(dataset_dir, dataset);
    if (!saved) add_save_failure(response, saved.error().message);
  }
  inspection.reset();

  {
    PredictionStageScope stage(PredictionStage::writing_snapshot);
    auto snapshot_dir = inventory_prediction_snapshot_dir();
    if (!snapshot_dir) {
      add_save_failure(response, snapshot_dir.error().message);
    } else {
      auto snapshot =
          save_prediction_snapshot_of_run(*snapshot_dir, working, response, run.processed_events, kAppVersion);
      if (snapshot) {
        response.snapshot_id = snapshot->id;
      } else {
        add_save_failure(response, command_error_from_inventory_error(snapshot.error()).message);
      }
    }
  }
  return std::move(response);
}

}  // namespace tavrel
