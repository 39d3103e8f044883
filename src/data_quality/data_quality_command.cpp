/*
 * Gathers what a prediction with the same request would start from and hands it to
 * analyze_input_quality for a report: the request's own claim files, plus either saved datasets or
 * reusable snapshot events. analyze_inventory_data_quality_with takes the files in itself and
 * reads saved datasets from the app-data folder. analyze_inventory_data_quality_over works on
 * datasets, intake and claims that a caller has already read. Both paths count repeated files
 * through fingerprints and check the intake's pharmacy against saved data. Both parse the start
 * date last, so a bad date fails the check only after the other reads.
 */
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

// A start date that does not parse becomes a parse_failed error carrying the message shown to the
// user.
Result<Date> start_date(const InventoryPredictionRequest& request) {
  const auto start = parse_date(request.prediction_start_date);
  if (!start) return fail(ErrorCode::parse_failed, "発注対象期間の開始日を確認してください。");
  return *start;
}

// The check with the saved datasets read from their folder and the
// reusable events from `load_reusable`.
Result<InventoryDataQualityReport> analyze_reading_saved(const InventoryPredictionRequest& request,
                                                         const ClaimsIntake& intake, QualityClaims claims,
                                                         const ReusableEventsLoader& load_reusable) {
  // The claims arrive by value, so their events are moved rather than copied; reusable events are
  // appended after the request's own.
  std::vector<StoredInventoryEvent> events = std::move(claims.events);
  auto reusable = TRY(load_reusable(request));
  std::move(reusable.begin(), reusable.end(), std::back_inserter(events));

  auto dir = TRY(app_data_dir());
  const auto dataset_dir = dir / kReceiptDatasetFolder;
  std::uint64_t duplicates = 0;
  // Repeated files are looked for only when the intake has a selection and the saved datasets
  // load; a failed load leaves the count at zero instead of failing the check.
  if (intake.selection) {
    if (auto saved = load_all_receipt_datasets(dataset_dir)) {
      duplicates = inspect_fingerprinted_selection(*intake.selection, *saved).duplicate_file_count;
    }
  }

  std::optional<std::string> mismatch;
  // The intake's pharmacy result has three cases: an error gives its message as the mismatch, an
  // empty value means nothing to compare, and a found pharmacy is checked against the files in the
  // dataset folder.
  if (!intake.pharmacy) {
    mismatch = intake.pharmacy.error().message;
  } else if (*intake.pharmacy) {
    if (auto checked = check_pharmacy_against_saved_files(**intake.pharmacy, dataset_dir); !checked) {
      mismatch = checked.error().message;
    }
  }

  const auto start = TRY(start_date(request));
  return analyze_input_quality(events, start, request.history_months, claims.master_configured, duplicates,
                               claims.unreadable_file_count, mismatch);
}

}  // namespace

// master_configured follows only whether a master path was given, not whether it loaded; each
// extraction error adds one to the unreadable count.
QualityClaims quality_claims_of(const ClaimsIntake& intake, const ClaimsDrugMaster& drug_master) {
  ExtractionResult extraction = extraction_of_every_path(intake, drug_master.master);
  normalize_extracted_events_for_storage(extraction.events, intake.key);
  QualityClaims out;
  out.master_configured = drug_master.path.has_value();
  out.events = stored_events_from(extraction.events);
  out.unreadable_file_count = extraction.errors.size();
  return out;
}

Result<InventoryDataQualityReport> analyze_inventory_data_quality_with(
    const InventoryPredictionRequest& request, const ReusableEventsLoader& load_reusable) {
  const ClaimsDrugMaster drug_master = load_claims_drug_master(request.drug_master_path);
  auto key = TRY(load_or_create_secret_key());
  const ClaimsIntake intake = take_in_claims(request.file_paths, key, drug_master.master, IntakeEvents::with);
  return analyze_reading_saved(request, intake, quality_claims_of(intake, drug_master), load_reusable);
}

Result<InventoryDataQualityReport> analyze_inventory_data_quality_over(const InventoryPredictionRequest& request,
                                                                       const SavedDatasetsForQuality& saved,
                                                                       const ClaimsIntake& intake,
                                                                       QualityClaims claims) {
  // With no dataset ids, `saved` is not consulted at all and the folder-reading path runs with the
  // snapshot loader.
  if (request.saved_dataset_ids.empty()) {
    // Only snapshots can be named: the check gathers them itself.
    return analyze_reading_saved(request, intake, std::move(claims), [](const InventoryPredictionRequest& r) {
      return load_reusable_inventory_events(r);
    });
  }

  // The named datasets' events merged as a prediction merges them: oldest
  // dataset first, a later event replacing an earlier one of its key.
  StoredEventRefs merged_here;
  // The merge is made here only when the caller gave neither merged events nor columns;
  // stable_sort keeps datasets with equal generated_at in the request's order.
  if (!saved.merged_named && !saved.merged_named_columns) {
    std::vector<const ReceiptDataset*> oldest_first = saved.named;
    std::stable_sort(oldest_first.begin(), oldest_first.end(),
                     [](const ReceiptDataset* a, const ReceiptDataset* b) { return a->generated_at < b->generated_at; });
    StoredEventLists lists;
    for (const ReceiptDataset* dataset : oldest_first) lists.emplace_back(dataset->inventory_events);
    merged_here = merge_stored_events(lists);
  }
  // The merged entries end up as pointers to events inside the named datasets, so those datasets
  // must outlive this call.
  const StoredEventRefs& merged = saved.merged_named ? *saved.merged_named : merged_here;

  std::uint64_t duplicates = 0;
  if (saved.file_fingerprints && intake.selection) {
    // The caller's fingerprint list is wrapped in one otherwise empty dataset so the same
    // inspection as the folder path applies; no list means zero duplicates.
    std::vector<ReceiptDataset> fingerprints(1);
    fingerprints[0].file_fingerprints = *saved.file_fingerprints;
    duplicates = inspect_fingerprinted_selection(*intake.selection, fingerprints).duplicate_file_count;
  }

  std::optional<std::string> mismatch;
  if (!intake.pharmacy) {
    mismatch = intake.pharmacy.error().message;
  } else if (*intake.pharmacy) {
    if (auto checked = check_pharmacy_against_saved(**intake.pharmacy, saved.pharmacy_fingerprints); !checked) {
      mismatch = checked.error().message;
    }
  }

  const auto start = TRY(start_date(request));
  // With columns, the request's own events are added to the saved tally instead of being listed.
  if (saved.merged_named_columns) {
    EventTally tally = saved.merged_named_columns->tally();
    for (const auto& event : claims.events) tally.add(event);
    return analyze_input_quality(tally, start, request.history_months, claims.master_configured, duplicates,
                                 claims.unreadable_file_count, mismatch);
  }
  // Pointers only: the request's events first, then the merged saved ones, all alive for the whole
  // call.
  std::vector<const StoredInventoryEvent*> events;
  events.reserve(claims.events.size() + merged.size());
  for (const auto& event : claims.events) events.push_back(&event);
  events.insert(events.end(), merged.begin(), merged.end());
  return analyze_input_quality(events, start, request.history_months, claims.master_configured, duplicates,
                               claims.unreadable_file_count, mismatch);
}

Result<InventoryDataQualityReport> analyze_inventory_data_quality(InventoryPredictionRequest request) {
  return analyze_inventory_data_quality_with(request, [](const InventoryPredictionRequest& r) { return load_reusable_inventory_events(r); });
}

}  // namespace tavrel::data_quality
