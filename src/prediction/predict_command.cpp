#include "prediction/predict_command.hpp"

#include <set>

#include "records/app_data.hpp"
#include "records/error_conversion.hpp"
#include "claims/extractor.hpp"
#include "prediction/prediction_inputs.hpp"
#include "prediction/prediction_pipeline.hpp"
#include "prediction/prediction_stage_times.hpp"
#include "prediction/reusable_events.hpp"
#include "prediction/snapshot_store.hpp"
#include "platform/executor.hpp"
#include "platform/text.hpp"
#include "adopted_drugs/anonymizer.hpp"
#include "claims/dataset_storage.hpp"
#include "claims/import_fingerprints.hpp"
#include "claims/new_dataset_save.hpp"
#include "adopted_drugs/adopted_drug_export.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRepeatedFilesMessage =
    "同じ内容の.cyoは保存済み加工データに再登録せず、今回の予測計算だけに使いました。";

void add_save_failure(InventoryPredictionResponse& response, std::string_view message,
                      std::vector<std::string>* store_failures) {
  response.warnings.push_back(InventoryWarning::make(InventoryWarningCode::inventory_snapshot_save_failed, message));
  response.summary.warning_count = response.warnings.size();
  if (store_failures) store_failures->emplace_back(message);
}

// What the new claims dataset takes of the new claims files: their adopted
// rows, with the warnings the run's answer shows of them, and their events
// keyed for storage (the extraction's own warnings and errors are the
// run's). Built beside the run.
struct NewDatasetParts {
  std::vector<AdoptedDrugRow> rows;
  std::vector<InventoryWarning> warnings;
  std::vector<StoredInventoryEvent> events;
};

NewDatasetParts new_dataset_parts(std::span<const ClaimsText* const> new_files,
                                  const std::optional<DrugMaster>& drug_master, const SecretKey& key) {
  NewDatasetParts out;
  out.events = extract_stored_inventory_events(new_files, drug_master, key).events;
  AdoptedRows rows = build_adopted_rows_for_dataset(new_files, drug_master, true);
  for (const auto& warning : rows.warnings) out.warnings.push_back(inventory_warning_from_safe_warning(warning));
  AdoptedRows merged = deduplicate_adopted_drug_rows_by_yj(rows.rows, true, kAppVersion);
  for (const auto& warning : merged.warnings) out.warnings.push_back(inventory_warning_from_safe_warning(warning));
  out.rows = std::move(merged.rows);
  return out;
}

// The new claims dataset of a run without errors; its warning and error
// counts are the run's.
NewReceiptDataset new_claims_dataset(const InventoryPredictionRequest& working,
                                     const ReceiptImportInspection& inspection,
                                     const ExistingContentOf& existing_contents,
                                     const std::optional<std::string>& pharmacy, NewDatasetParts parts,
                                     const InventoryPredictionResponse& response) {
  const auto& new_paths = inspection.new_file_paths;
  NewReceiptDataset dataset;
  dataset.source = ReceiptDatasetSource::inventory_prediction;
  dataset.judgement_period = judgement_period_for_prediction(working);
  dataset.input_file_count = new_paths.size();
  dataset.processed_file_count = new_paths.size();
  dataset.warning_count = response.warnings.size();
  dataset.error_count = response.errors.size();
  dataset.app_version = std::string(kAppVersion);
  dataset.adopted_drug_rows = std::move(parts.rows);
  dataset.import_summary = receipt_import_summary(parts.events, existing_contents, inspection.duplicate_file_count,
                                                  pharmacy.has_value());
  dataset.inventory_events = std::move(parts.events);
  dataset.file_fingerprints = inspection.new_file_fingerprints;
  dataset.pharmacy_fingerprint = pharmacy;
  return dataset;
}

// The saved datasets with their file fingerprints alone: what the
// inspection needs of them besides their events.
std::vector<ReceiptDataset> fingerprints_only(const SharedDatasets& saved) {
  std::vector<ReceiptDataset> out(saved.size());
  for (std::size_t i = 0; i < saved.size(); ++i) out[i].file_fingerprints = saved[i]->file_fingerprints;
  return out;
}

// True when the request's dataset ids name every saved dataset and nothing
// else, and no two datasets share a generatedAt: then the merge of their
// events keeps, for every merge key, the event of the newest dataset, as the
// import statistics do over all datasets oldest first.
bool names_every_saved_dataset(const InventoryPredictionRequest& request, const SharedDatasets& saved) {
  if (saved.empty() || request.saved_dataset_ids.empty()) return false;
  std::set<std::string_view> named(request.saved_dataset_ids.begin(), request.saved_dataset_ids.end());
  std::set<std::string_view> ids;
  std::set<std::string_view> times;
  for (const auto& dataset : saved) {
    ids.insert(dataset->id);
    if (!times.insert(dataset->generated_at).second) return false;
  }
  return ids.size() == saved.size() && named == ids;
}

// The merge of every dataset's events, left where they lie: the datasets
// come oldest first, so the later dataset wins each merge key.
StoredEventRefs reusable_events_of_every_dataset(const SharedDatasets& saved) {
  std::vector<const ReceiptDataset*> oldest_first;
  for (const auto& dataset : saved) oldest_first.push_back(dataset.get());
  std::stable_sort(oldest_first.begin(), oldest_first.end(),
                   [](const ReceiptDataset* a, const ReceiptDataset* b) { return a->generated_at < b->generated_at; });
  StoredEventLists lists;
  for (const ReceiptDataset* dataset : oldest_first) lists.emplace_back(dataset->inventory_events);
  return merge_stored_events(lists);
}

// Every dataset's events, as lists one after another.
StoredEventLists every_dataset_events(const SharedDatasets& saved) {
  StoredEventLists lists;
  for (const auto& dataset : saved) lists.emplace_back(dataset->inventory_events);
  return lists;
}

// The events of the datasets one after another, in listing order.
StoredEventRefs every_stored_event(const SharedDatasets& saved) {
  StoredEventRefs events;
  for (const auto& dataset : saved) {
    for (const auto& e : dataset->inventory_events) events.push_back(&e);
  }
  return events;
}

// The datasets holding the rows a run over the columns may take whole: those
// of the request's history range or without a history date, and those of
// the latest month, which a one-month history falls back to.
std::vector<std::size_t> datasets_the_run_may_take(const StoredEventColumns& stored,
                                                   const PredictionSettings& settings) {
  std::vector<bool> taken(stored.datasets.size(), false);
  const HistoryRange range = history_range_for(settings.period_start, settings.period_end, settings.history_months);
  const std::int32_t first = stored_day_number(range.first_day);
  const std::int32_t last = stored_day_number(range.last_day);
  std::int32_t latest_month = StoredEventColumns::kNoDay;
  for (std::int32_t d : stored.history_day) {
    if (d == StoredEventColumns::kNoDay) continue;
    latest_month =
        std::max(latest_month, stored_day_number(month_start(Date{std::chrono::sys_days{std::chrono::days{d}}})));
  }
  for (std::size_t row = 0; row < stored.size(); ++row) {
    const std::int32_t d = stored.history_day[row];
    if (d == StoredEventColumns::kNoDay || (d >= first && d <= last) ||
        (settings.history_months == 1 && d >= latest_month)) {
      taken[stored.source_dataset[row]] = true;
    }
  }
  std::vector<std::size_t> out;
  for (std::size_t d = 0; d < taken.size(); ++d) {
    if (taken[d]) out.push_back(d);
  }
  return out;
}

// What a prediction reads of the selected claims files. It needs nothing of
// the saved data (which files are new does, and is decided later), so it is
// read on a thread of its own beside the saved data.
struct SelectionReading {
  PredictionDrugMaster drug_master;
  // The selected files, each read, fingerprinted and decoded once, and the
  // events of the selection without its repeated files: every later step
  // takes them from here.
  ClaimsIntake claims;
};

SelectionReading read_selection(const InventoryPredictionRequest& request, const SecretKey& key,
                                std::optional<TakenClaims>& taken) {
  if (taken && taken->intake.key == key && taken->intake.paths == request.file_paths && taken->intake.extraction) {
    return SelectionReading{std::move(taken->drug_master), std::move(taken->intake)};
  }
  SelectionReading reading;
  reading.drug_master = load_prediction_drug_master(request);
  reading.claims = timed(PredictionStage::reading_claims, [&] {
    return take_in_claims(request.file_paths, key, reading.drug_master.master, IntakeEvents::with);
  });
  return reading;
}

// What a prediction reads of the saved data, and what comes of it alone.
// Each step's failure is kept for its turn; a failed step ends the reading.
struct SavedReading {
  // The saved datasets.
  Result<SharedDatasets> saved;
  std::vector<std::string> pharmacies;
  std::vector<ReceiptDataset> fingerprints;  // file fingerprints alone
  bool names_every_dataset = false;
  Result<std::vector<StoredInventoryEvent>> reusable;  // when it names only some
  StoredEventRefs merged;                                     // when it names every one
  const SavedDatasetColumns* columns = nullptr;               // in place of `merged`
  Result<ApprovedCorrections> corrections;
};

SavedReading read_saved_data(const InventoryPredictionRequest& request, const SavedDatasetsReader& read_saved,
                             const SavedDatasetColumns* columns) {
  SavedReading reading;
  if (columns && names_every_saved_dataset(request, columns->heads)) {
    // The merge is at hand as columns; the datasets' own values are all
    // that is read of them.
    reading.saved = columns->heads;
    for (const auto& dataset : columns->heads) {
      if (dataset->pharmacy_fingerprint) reading.pharmacies.push_back(*dataset->pharmacy_fingerprint);
    }
    reading.fingerprints = fingerprints_only(columns->heads);
    reading.names_every_dataset = true;
    reading.columns = columns;
    reading.corrections = load_approved_corrections_for(request, nullptr);
    return reading;
  }
  reading.saved = timed(PredictionStage::reading_datasets, read_saved);
  if (!reading.saved) return reading;
  const SharedDatasets& saved = *reading.saved;
  for (const auto& dataset : saved) {
    if (dataset->pharmacy_fingerprint) reading.pharmacies.push_back(*dataset->pharmacy_fingerprint);
  }
  reading.fingerprints = fingerprints_only(saved);

  // The stored events of every saved dataset, for the new dataset's import
  // statistics. When the request names every saved dataset, its merged
  // events say the same of them and stand in for them; that merge cannot
  // fail.
  reading.names_every_dataset = names_every_saved_dataset(request, saved);
  if (!reading.names_every_dataset) {
    reading.reusable = load_reusable_inventory_events(request, saved);
    if (!reading.reusable) return reading;
  }
  // The approved corrections look at the saved datasets as read above. They
  // read nothing of the selected files.
  const StoredEventLists saved_events = every_dataset_events(saved);
  reading.corrections = load_approved_corrections_for(request, &saved_events);
  if (!reading.corrections) return reading;
  if (reading.names_every_dataset) {
    reading.merged = timed(PredictionStage::reading_datasets, [&] { return reusable_events_of_every_dataset(saved); });
  }
  return reading;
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

Result<InventoryPredictionResponse> predict_inventory(InventoryPredictionRequest request) {
  return predict_inventory_over(std::move(request), []() -> Result<SharedDatasets> {
    auto data_dir = TRY(app_data_dir());
    auto files = TRY(read_dataset_files_side_by_side(data_dir / kReceiptDatasetFolder, 1));
    std::vector<std::pair<std::string, SharedDataset>> shared;
    for (auto& [stem, dataset] : files) {
      shared.emplace_back(std::move(stem), std::make_shared<const ReceiptDataset>(std::move(dataset)));
    }
    return shared_datasets_from_files(data_dir / kReceiptDatasetFolder, shared);
  });
}

Result<InventoryPredictionResponse> predict_inventory_over(InventoryPredictionRequest request,
                                                                  const SavedDatasetsReader& read_saved,
                                                                  std::vector<std::string>* store_failures,
                                                                  const SavedDatasetColumns* columns,
                                                                  std::optional<TakenClaims> taken) {
  auto key = TRY(prediction_secret_key());
  auto data_dir = TRY(app_data_dir());
  const fs::path dataset_dir = data_dir / kReceiptDatasetFolder;

  // The selection is read beside the saved data; the failures are answered
  // below in the order of a reading one after the other.
  SelectionReading selection;
  SavedReading saved;
  {
    auto selection_task = start_task([&] { return read_selection(request, key, taken); });
    saved = read_saved_data(request, read_saved, columns);
    selection = timed(PredictionStage::reading_claims, [&] { return selection_task.take(); });
  }
  if (!selection.claims.pharmacy) return std::unexpected(selection.claims.pharmacy.error());
  const std::optional<std::string>& pharmacy = *selection.claims.pharmacy;
  if (!saved.saved) return std::unexpected(saved.saved.error());
  if (pharmacy) {
    if (auto checked = check_pharmacy_against_saved(*pharmacy, saved.pharmacies); !checked) {
      return std::unexpected(checked.error());
    }
  }
  if (!saved.reusable) return std::unexpected(saved.reusable.error());
  if (!saved.corrections) return std::unexpected(saved.corrections.error());
  // Every file was read (the pharmacy check fails otherwise), so each has
  // its fingerprint.
  if (!selection.claims.selection) return std::unexpected(selection.claims.selection.error());
  std::optional<ReceiptImportInspection> inspection =
      inspect_fingerprinted_selection(std::move(*selection.claims.selection), saved.fingerprints);
  saved.fingerprints = {};

  // What is computed and stored: the selection without its repeated files.
  InventoryPredictionRequest working = request;
  working.file_paths = inspection->unique_file_paths;
  const bool names_every_dataset = saved.names_every_dataset;
  const StoredEventRefs stored_events = names_every_dataset ? std::move(saved.merged) : refs_of(*saved.reusable);
  const PredictionDrugMaster& drug_master = selection.drug_master;

  // What the new claims dataset takes of the new files is read beside the
  // run, and kept only when the run has no errors.
  // (The files outlive the task, which joins when it goes.)
  const std::vector<const ClaimsText*> new_files = selection.claims.files_at(inspection->new_file_paths);
  std::optional<Task<NewDatasetParts>> new_parts;
  if (!new_files.empty()) {
    new_parts.emplace(start_task(PredictionStage::reading_claims,
                                 [&] { return new_dataset_parts(new_files, drug_master.master, key); }));
  }

  const auto settings = prediction_settings(working);
  const PredictionInputs inputs{.input_file_count = working.file_paths.size(),
                                .has_drug_master = drug_master.master.has_value(),
                                .secret_key = key,
                                .app_version = kAppVersion,
                                .approved_multipliers = saved.corrections->multipliers,
                                .approved_seasonal_demands = saved.corrections->seasonal_demands};
  PredictionRun run;
  if (!settings) {
    run = refused_prediction(settings.error());
  } else {
    // With columns, the datasets whose events the run may take whole are
    // read first, so that a failure to read one is the answer.
    std::vector<const std::vector<StoredInventoryEvent>*> events_of;
    SavedEvents saved_events(stored_events);
    if (saved.columns) {
      const StoredEventColumns& stored = *saved.columns->columns;
      events_of.assign(stored.datasets.size(), nullptr);
      TRY(timed(PredictionStage::reading_datasets, [&]() -> Result<void> {
        for (std::size_t d : datasets_the_run_may_take(stored, *settings)) events_of[d] = TRY(saved.columns->events_of(d));
        return {};
      }));
      saved_events = SavedEvents(stored, [&](std::size_t row) -> const StoredInventoryEvent& {
        return (*events_of[stored.source_dataset[row]])[stored.source_position[row]];
      });
    }
    run = timed(PredictionStage::computing, [&] {
      return build_prediction_response(*settings, inputs, std::move(saved_events),
                                       std::move(*selection.claims.extraction));
    });
  }
  if (!names_every_dataset) *saved.reusable = {};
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

  std::optional<NewReceiptDataset> dataset;
  // The files found new are decided again under the datasets' lock, held
  // until the dataset is saved; a pharmacy refused by then is the answer.
  std::optional<NewClaimsDatasetSave> dataset_save;
  if (new_parts) {
    auto begun = NewClaimsDatasetSave::begin(dataset_dir, *inspection, pharmacy);
    if (!begun) return std::unexpected(begun.error());
    dataset_save.emplace(std::move(*begun));
    NewDatasetParts parts = timed(PredictionStage::reading_claims, [&] { return new_parts->take(); });
    new_parts.reset();
    // Only the files still new go into the dataset; with none left there is
    // no dataset, as when none was new.
    const auto& still_new = inspection->new_file_paths;
    if (dataset_save->stored_since() > 0 && !still_new.empty()) {
      parts = timed(PredictionStage::reading_claims, [&] {
        return new_dataset_parts(selection.claims.files_at(still_new), drug_master.master, key);
      });
    }
    if (!still_new.empty()) {
      response.warnings.insert(response.warnings.end(), parts.warnings.begin(), parts.warnings.end());
      response.summary.warning_count = response.warnings.size();
      dataset = timed(PredictionStage::writing_dataset, [&] {
        // The saved datasets' events as they were read: their merge as
        // columns or as events where one was made, else every event.
        const StoredEventRefs every_saved_event = names_every_dataset ? StoredEventRefs{} : every_stored_event(*saved.saved);
        const ExistingContentOf existing_contents =
            saved.columns ? ExistingContentOf([&columns = *saved.columns->columns](const EventKey& identity) {
              return columns.content_of(identity);
            })
            : names_every_dataset ? existing_contents_of_merge(stored_events)
                                  : existing_contents_of(every_saved_event);
        return new_claims_dataset(working, *inspection, existing_contents, pharmacy, std::move(parts), response);
      });
    }
  }
  // The snapshot holds the answer's warnings, the dataset's failure among
  // them: it is written once the dataset is saved.
  if (dataset) {
    auto stored = timed(PredictionStage::writing_dataset, [&] {
      auto saved_now = dataset_save->save(*dataset);
      dataset.reset();
      return saved_now;
    });
    if (!stored) add_save_failure(response, stored.error().message, store_failures);
  }
  dataset_save.reset();
  timed(PredictionStage::writing_snapshot, [&] {
    auto snapshot_dir = inventory_prediction_snapshot_dir();
    if (!snapshot_dir) {
      add_save_failure(response, snapshot_dir.error().message, store_failures);
    } else {
      auto snapshot =
          save_prediction_snapshot_of_run(*snapshot_dir, working, response, run.processed_events, kAppVersion);
      if (snapshot) {
        response.snapshot_id = snapshot->id;
      } else {
        add_save_failure(response, snapshot.error().message, store_failures);
      }
    }
  });
  return std::move(response);
}

}  // namespace tavrel
