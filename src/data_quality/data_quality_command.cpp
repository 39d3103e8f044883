#include "data_quality/data_quality_command.hpp"

#include <algorithm>
#include <iterator>
#include <map>

#include "records/app_data.hpp"
#include "records/settings.hpp"
#include "records/error_conversion.hpp"
#include "claims/patient_key.hpp"
#include "prediction/prediction_pipeline.hpp"
#include "prediction/reusable_events.hpp"
#include "prediction/snapshot_store.hpp"
#include "claims/dataset_storage.hpp"
#include "claims/drug_master.hpp"
#include "claims/import_fingerprints.hpp"

namespace tavrel::data_quality {

namespace {

// What the check reads of the request's own files.
struct SelectionInputs {
  SecretKey key;
  bool master_configured = false;
  StoredEventExtraction extraction;
};

std::optional<std::string> drug_master_path_for(const InventoryPredictionRequest& request) {
  const AppSettings settings = settings_or_default();
  return request.drug_master_path ? request.drug_master_path : settings.drug_master_path;
}

StoredEventExtraction extract_selection(const InventoryPredictionRequest& request,
                                        const std::optional<std::string>& master_path, const SecretKey& key) {
  std::optional<DrugMaster> master;
  if (auto loaded = load_drug_master(master_path)) master = std::move(*loaded);
  return extract_stored_inventory_events(request.file_paths, master, key);
}

Result<SelectionInputs> read_selection(const InventoryPredictionRequest& request,
                                              std::optional<QualitySelectionAhead> ahead = std::nullopt) {
  const auto master_path = drug_master_path_for(request);
  auto key = TRY(load_or_create_secret_key());

  SelectionInputs inputs;
  inputs.master_configured = master_path.has_value();
  if (ahead && ahead->key == key && ahead->drug_master_path == master_path) {
    inputs.extraction = std::move(ahead->extraction);
  } else {
    inputs.extraction = extract_selection(request, master_path, key);
  }
  inputs.key = std::move(key);
  return inputs;
}

Result<Date> start_date(const InventoryPredictionRequest& request) {
  const auto start = parse_date(request.prediction_start_date);
  if (!start) return fail(ErrorCode::parse_failed, "発注対象期間の開始日を確認してください。");
  return *start;
}

}  // namespace

Result<InventoryDataQualityReport> analyze_inventory_data_quality_with(
    const InventoryPredictionRequest& request, const ReusableEventsLoader& load_reusable) {
  auto selection = TRY(read_selection(request));
  const auto& key = selection.key;
  std::vector<StoredInventoryEvent> events = std::move(selection.extraction.events);
  auto reusable = TRY(load_reusable(request));
  std::move(reusable.begin(), reusable.end(), std::back_inserter(events));

  auto dir = TRY(app_data_dir());
  std::uint64_t duplicates = 0;
  if (auto inspection = inspect_receipt_file_import(request.file_paths, key, dir / kReceiptDatasetFolder)) {
    duplicates = inspection->duplicate_file_count;
  }

  dir = TRY(app_data_dir());
  std::optional<std::string> mismatch;
  if (auto checked = verify_receipt_pharmacy_fingerprint(request.file_paths, key, dir / kReceiptDatasetFolder);
      !checked) {
    mismatch = checked.error().message;
  }

  const auto start = TRY(start_date(request));
  return analyze_input_quality(events, start, request.history_months, selection.master_configured, duplicates,
                               selection.extraction.errors.size(), mismatch);
}

std::optional<QualitySelectionAhead> read_quality_selection_ahead(const InventoryPredictionRequest& request) {
  auto key = existing_secret_key();
  if (!key) return std::nullopt;
  auto master_path = drug_master_path_for(request);
  auto extraction = extract_selection(request, master_path, *key);
  return QualitySelectionAhead{*key, std::move(master_path), std::move(extraction)};
}

Result<InventoryDataQualityReport> analyze_inventory_data_quality_over(
    const InventoryPredictionRequest& request, const SavedDatasetsForQuality& saved,
    std::optional<QualitySelectionAhead> ahead) {
  if (request.saved_dataset_ids.empty()) {
    // Only snapshots can be named: the check gathers them itself.
    return analyze_inventory_data_quality(request);
  }
  auto selection = TRY(read_selection(request, std::move(ahead)));
  const auto& key = selection.key;

  // The named datasets' events merged as a prediction merges them: oldest
  // dataset first, a later event replacing an earlier one of its key.
  StoredEventRefs merged_here;
  if (!saved.merged_named && !saved.merged_named_columns) {
    std::vector<const ReceiptDataset*> oldest_first = saved.named;
    std::stable_sort(oldest_first.begin(), oldest_first.end(),
                     [](const ReceiptDataset* a, const ReceiptDataset* b) { return a->generated_at < b->generated_at; });
    StoredEventLists lists;
    for (const ReceiptDataset* dataset : oldest_first) lists.emplace_back(dataset->inventory_events);
    merged_here = merge_stored_events(lists);
  }
  const StoredEventRefs& merged = saved.merged_named ? *saved.merged_named : merged_here;
  std::vector<const StoredInventoryEvent*> events;
  events.reserve(selection.extraction.events.size() + merged.size());
  for (const auto& event : selection.extraction.events) events.push_back(&event);
  events.insert(events.end(), merged.begin(), merged.end());

  std::uint64_t duplicates = 0;
  if (saved.file_fingerprints) {
    std::vector<ReceiptDataset> fingerprints(1);
    fingerprints[0].file_fingerprints = *saved.file_fingerprints;
    if (auto inspection = inspect_receipt_file_import(request.file_paths, key, fingerprints)) {
      duplicates = inspection->duplicate_file_count;
    }
  }

  std::optional<std::string> mismatch;
  if (auto selected = selection_pharmacy_fingerprint(request.file_paths, key); !selected) {
    mismatch = selected.error().message;
  } else if (*selected) {
    if (auto checked = check_pharmacy_against_saved(**selected, saved.pharmacy_fingerprints); !checked) {
      mismatch = checked.error().message;
    }
  }

  const auto start = TRY(start_date(request));
  if (saved.merged_named_columns) {
    EventTally tally = saved.merged_named_columns->tally();
    for (const auto& event : selection.extraction.events) tally.add(event);
    return analyze_input_quality(tally, start, request.history_months, selection.master_configured, duplicates,
                                 selection.extraction.errors.size(), mismatch);
  }
  if (saved.merged_named_columns) {
    EventTally tally = saved.merged_named_columns->tally();
    for (const auto& event : selection.extraction.events) tally.add(event);
    return analyze_input_quality(tally, start, request.history_months, selection.master_configured, duplicates,
                                 selection.extraction.errors.size(), mismatch);
  }
  return analyze_input_quality(events, start, request.history_months, selection.master_configured, duplicates,
                               selection.extraction.errors.size(), mismatch);
}

Result<InventoryDataQualityReport> analyze_inventory_data_quality(InventoryPredictionRequest request) {
  return analyze_inventory_data_quality_with(request, [](const InventoryPredictionRequest& r) { return load_reusable_inventory_events(r); });
}

}  // namespace tavrel::data_quality
