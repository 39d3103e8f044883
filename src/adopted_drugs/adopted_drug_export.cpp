/*
 * Builds the marketplace CSV of adopted drugs from selected claims files and chosen saved
 * datasets, and stores the files not seen before as a new dataset. anonymize_and_export_market_csv
 * takes each file in once, checks the pharmacy against the saved datasets, splits the selection
 * into unique, new and duplicate files, builds and merges rows, dedupes them by YJ code and fills
 * blank shelf indexes from the newest stock snapshot. It then writes the CSV, may add a history
 * entry, and saves the new files under a save begun before the write. Warnings and errors gather
 * in a RunLog and end up in the ConversionResult.
 */
#include "adopted_drugs/adopted_drug_export.hpp"

#include <map>

#include "records/app_data.hpp"
#include "records/settings.hpp"
#include "claims/claims_intake.hpp"
#include "claims/dataset_events.hpp"
#include "claims/new_dataset_save.hpp"
#include "records/error_conversion.hpp"
#include "claims/patient_key.hpp"
#include "platform/clock.hpp"
#include "platform/text.hpp"
#include "platform/text_decoding.hpp"
#include "adopted_drugs/export_history.hpp"
#include "claims/dataset_storage.hpp"
#include "claims/import_fingerprints.hpp"
#include "platform/paths.hpp"
#include "adopted_drugs/adopted_drug_csv.hpp"
#include "claims/parser.hpp"
#include "stock_import/snapshot.hpp"
#include "records/drug_codes.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

// Sets only the code, the message and the optional count; the two fields between message and count
// stay nullopt.
SafeWarning plain_warning(WarningCode code, std::string message, std::optional<std::uint64_t> count = std::nullopt) {
  return SafeWarning{code, std::move(message), std::nullopt, std::nullopt, count};
}

template <class T>
void append(std::vector<T>& to, std::vector<T> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The warnings and errors of one run; both only grow.
struct RunLog {
  std::vector<SafeWarning> warnings;
  std::vector<Error> errors;
};

// Success means no errors, whatever the warnings. The counts are taken from the log's sizes here,
// so they match the lists handed back.
ConversionResult result_of(RunLog log, ConversionSummary summary) {
  ConversionResult r;
  r.success = log.errors.empty();
  summary.warning_count = log.warnings.size();
  summary.error_count = log.errors.size();
  r.exported_drug_count = summary.exported_drug_count;
  r.warning_count = summary.warning_count;
  r.error_count = summary.error_count;
  r.summary = std::move(summary);
  r.warnings = std::move(log.warnings);
  r.errors = std::move(log.errors);
  return r;
}

}  // namespace

// No files gives an empty AdoptedRows with nothing parsed; otherwise each file's parse warnings
// come before the build's warnings.
AdoptedRows build_adopted_rows_for_dataset(std::span<const ClaimsText* const> files,
                                           const std::optional<DrugMaster>& drug_master, bool include_quantity_stats) {
  if (files.empty()) return {};
  std::vector<SafeWarning> warnings;
  std::vector<ParsedReceiptFile> parsed;
  for (const ClaimsText* file : files) {
    parsed.push_back(parse_receipt_text(file->file_name, file->encoding_label, file->text));
    append(warnings, std::move(parsed.back().warnings));
  }
  AdoptedRows built = build_adopted_drug_rows(parsed, drug_master, include_quantity_stats, kAppVersion);
  append(warnings, std::move(built.warnings));
  return AdoptedRows{std::move(built.rows), std::move(warnings)};
}

// Only blank indexes are filled. Any of the row's YJ codes is tried first, in order, and the drug
// code against receipt codes only if none match. A missing folder or an unreadable snapshot adds
// one file_skipped warning and changes no row.
void apply_stock_indexes_to_adopted_rows(std::vector<AdoptedDrugRow>& rows, std::vector<SafeWarning>& warnings) {
  auto skipped = [&](const std::string& cause) {
    warnings.push_back(
        plain_warning(WarningCode::file_skipped, "現在庫CSVのINDEXを採用薬CSVへ反映できませんでした: " + cause));
  };
  auto dir = stock_import::stock_snapshot_dir();
  if (!dir) return skipped(dir.error().message);
  auto newest = stock_import::read_newest_stock_snapshot(*dir);
  if (!newest) return skipped(newest.error().message);
  // Present but empty means no snapshot is stored; that changes nothing and gives no warning.
  if (!*newest) return;

  // try_emplace keeps the first snapshot item's shelf for a repeated normalised code; items with
  // blank or missing shelves never enter either map.
  std::map<std::string, std::string, std::less<>> by_yj;
  std::map<std::string, std::string, std::less<>> by_claims_code;
  for (const auto& item : (*newest)->items) {
    if (!item.shelf_location) continue;
    const std::string_view shelf = trim_unicode(*item.shelf_location);
    if (shelf.empty()) continue;
    if (item.yj_code) {
      if (auto key = normalize_stock_lookup_code(*item.yj_code); !key.empty()) by_yj.try_emplace(key, shelf);
    }
    if (item.receipt_code) {
      if (auto key = normalize_stock_lookup_code(*item.receipt_code); !key.empty()) {
        by_claims_code.try_emplace(key, shelf);
      }
    }
  }
  for (auto& row : rows) {
    if (!is_blank(row.index)) continue;
    bool found = false;
    for (const auto& code : row.yj_codes) {
      auto hit = by_yj.find(normalize_stock_lookup_code(code));
      if (hit != by_yj.end()) {
        row.index = hit->second;
        found = true;
        break;
      }
    }
    if (found) continue;
    auto hit = by_claims_code.find(normalize_stock_lookup_code(row.drug_code));
    if (hit != by_claims_code.end()) row.index = hit->second;
  }
}

// source_kind is unused. A TRY failure returns before any file is written. A master that fails to
// load or a saved id that cannot be read goes to log.errors, and the run goes on.
Result<ConversionResult> anonymize_and_export_market_csv(
    std::vector<std::string> file_paths, SourceKind /*source_kind*/, std::string output_dir,
    bool include_quantity_stats, bool csv_with_bom, std::optional<std::string> drug_master_path,
    std::optional<std::vector<std::string>> saved_dataset_ids) {
  RunLog log;
  const AppSettings settings = settings_or_default();
  if (!drug_master_path) drug_master_path = settings.drug_master_path;
  const std::vector<std::string> dataset_ids = saved_dataset_ids.value_or(std::vector<std::string>{});

  std::optional<DrugMaster> drug_master;
  if (auto loaded = load_drug_master(drug_master_path)) {
    drug_master = std::move(*loaded);
  } else {
    // The run continues with no master, so the rows are built without one and the result reports
    // no success.
    log.errors.push_back(std::move(loaded.error()));
  }

  auto data_dir = TRY(app_data_dir());
  const fs::path dataset_dir = data_dir / kReceiptDatasetFolder;

  auto key = TRY(load_or_create_secret_key());

  // Each selected file is read once, for every step below.
  const ClaimsIntake intake = take_in_claims(file_paths, key, drug_master, IntakeEvents::without);

  // The pharmacy check, then the inspection, over one read of the saved
  // datasets.
  auto pharmacy = TRY(intake.pharmacy);
  // saved is loaded at most once, by the pharmacy branch or by the check after it, so the
  // inspection always has it.
  std::optional<std::vector<ReceiptDataset>> saved;
  auto load_saved = [&]() -> Result<void> {
    auto loaded = TRY(load_all_receipt_datasets(dataset_dir));
    saved = std::move(loaded);
    return {};
  };
  if (pharmacy) {
    TRY(load_saved());
    std::vector<std::string> saved_fingerprints;
    for (const auto& dataset : *saved) {
      if (dataset.pharmacy_fingerprint) saved_fingerprints.push_back(*dataset.pharmacy_fingerprint);
    }
    TRY(check_pharmacy_against_saved(*pharmacy, saved_fingerprints));
  }
  if (!saved) {
    TRY(load_saved());
  }
  auto selection = TRY(intake.selection);
  // unique_file_paths feed the CSV, new_file_paths and their fingerprints feed the dataset save,
  // and duplicate_file_count only adds a warning.
  auto inspection = inspect_fingerprinted_selection(std::move(selection), *saved);
  if (inspection.duplicate_file_count > 0) {
    log.warnings.push_back(
        plain_warning(WarningCode::saved_conversion_data_merged,
                      "同じ内容の.cyoは保存済み加工データに再登録せず、今回のCSV作成だけに使いました。",
                      inspection.duplicate_file_count));
  }

  ConversionSummary summary;
  summary.input_file_count = file_paths.size();
  summary.saved_snapshot_count = dataset_ids.size();

  // Every file of the selection was read (the pharmacy check above fails
  // otherwise).
  std::vector<ParsedReceiptFile> parsed_files;
  for (const ClaimsText* file : intake.files_at(inspection.unique_file_paths)) {
    ParsedReceiptFile parsed = parse_receipt_text(file->file_name, file->encoding_label, file->text);
    ++summary.processed_file_count;
    summary.total_record_count += parsed.line_count;
    summary.extracted_drug_count += parsed.drug_usages.size();
    append(log.warnings, std::move(parsed.warnings));
    parsed_files.push_back(std::move(parsed));
  }
  AdoptedRows built = build_adopted_drug_rows(parsed_files, drug_master, include_quantity_stats, kAppVersion);
  // The parsed files are cleared once their rows are built, before the saved datasets' rows are
  // gathered.
  parsed_files.clear();
  std::vector<AdoptedDrugRow> rows = std::move(built.rows);
  append(log.warnings, std::move(built.warnings));

  std::vector<AdoptedDrugRow> saved_rows;
  // A valid id is looked up first among the loaded datasets, and the last match wins; otherwise it
  // is read from the folder, and a failed read becomes an error while the other ids go on.
  for (const auto& id : dataset_ids) {
    const ReceiptDataset* dataset = nullptr;
    if (is_valid_record_id(id)) {
      for (const auto& candidate : *saved) {
        if (candidate.id == id) dataset = &candidate;
      }
    }
    if (dataset) {
      saved_rows.insert(saved_rows.end(), dataset->adopted_drug_rows.begin(), dataset->adopted_drug_rows.end());
      continue;
    }
    auto read = read_receipt_dataset(dataset_dir, id);
    if (!read) {
      log.errors.push_back(std::move(read.error()));
      continue;
    }
    append(saved_rows, std::move(read->adopted_drug_rows));
  }
  // Saved rows count as extracted drugs: 120 usages from files plus 30 saved rows give 150.
  summary.extracted_drug_count += saved_rows.size();
  if (!saved_rows.empty()) {
    // Deduplication by YJ code runs whether or not saved rows were merged, and stock indexes are
    // applied after it.
    AdoptedRows merged = merge_adopted_drug_rows(rows, saved_rows, include_quantity_stats, kAppVersion);
    rows = std::move(merged.rows);
    append(log.warnings, std::move(merged.warnings));
  }
  {
    AdoptedRows deduplicated = deduplicate_adopted_drug_rows_by_yj(rows, include_quantity_stats, kAppVersion);
    rows = std::move(deduplicated.rows);
    append(log.warnings, std::move(deduplicated.warnings));
  }
  if (!rows.empty()) apply_stock_indexes_to_adopted_rows(rows, log.warnings);

  summary.exported_drug_count = rows.size();
  summary.judgement_period = judgement_period_for_rows(rows);
  // No rows and at least one error stops the run before any write; no rows and no errors still
  // writes a CSV with only the header.
  if (rows.empty() && !log.errors.empty()) return result_of(std::move(log), std::move(summary));

  // The files found new are decided again under the datasets' lock, held
  // until the dataset is saved; a pharmacy refused by then writes nothing.
  std::optional<NewClaimsDatasetSave> dataset_save;
  if (!inspection.new_file_paths.empty()) {
    // begin runs before the CSV is written, so its failure leaves no CSV. dataset_save is set
    // exactly when there are new paths, the same test that guards the save below.
    dataset_save.emplace(TRY(NewClaimsDatasetSave::begin(dataset_dir, inspection, pharmacy)));
  }

  auto written = TRY(write_market_csv(output_dir, rows, csv_with_bom));
  const std::string csv_path = decode_utf8_lossy(written.string()).text;

  if (settings.save_history) {
    // A history that cannot be written does not spoil the export.
    (void)append_history(ConversionHistoryEntry{now_rfc3339(), basename(written), summary.processed_file_count,
                                                rows.size(), log.warnings.size(), summary.judgement_period,
                                                std::string(kAppVersion)});
  }

  std::optional<std::string> snapshot_id;
  const auto& new_paths = inspection.new_file_paths;
  // The new files' texts come from the intake again; their events and rows are built from them
  // alone, and their warnings join the log before it is counted.
  if (!new_paths.empty()) {
    const std::vector<const ClaimsText*> new_files = intake.files_at(new_paths);
    DatasetEvents events = build_dataset_events(new_files, drug_master, log.warnings);
    AdoptedRows new_rows = build_adopted_rows_for_dataset(new_files, drug_master, include_quantity_stats);
    append(log.warnings, std::move(new_rows.warnings));
    AdoptedRows new_deduplicated =
        deduplicate_adopted_drug_rows_by_yj(new_rows.rows, include_quantity_stats, kAppVersion);
    append(log.warnings, std::move(new_deduplicated.warnings));

    // Only files whose contents were actually taken in are marked as stored;
    // without events they can be taken in again later.
    std::vector<std::string> fingerprints;
    if (events.extracted) fingerprints = inspection.new_file_fingerprints;

    NewReceiptDataset input;
    input.source = ReceiptDatasetSource::conversion;
    input.judgement_period = summary.judgement_period;
    input.input_file_count = new_paths.size();
    input.processed_file_count = new_paths.size();
    // These counts are the log's sizes at this point, so they include this dataset's warnings but
    // not a save failure added after.
    input.warning_count = log.warnings.size();
    input.error_count = log.errors.size();
    input.output_csv_path = written.string();
    input.app_version = std::string(kAppVersion);
    input.adopted_drug_rows = std::move(new_deduplicated.rows);
    input.import_summary =
        receipt_import_summary(events.events, existing_contents_of(refs_of(inspection.existing_events)),
                               inspection.duplicate_file_count, pharmacy.has_value());
    input.inventory_events = std::move(events.events);
    input.file_fingerprints = std::move(fingerprints);
    input.pharmacy_fingerprint = pharmacy;
    // A failed save leaves snapshot_id empty and adds a warning, not an error, so the export can
    // still report success.
    auto stored = dataset_save->save(input);
    if (stored) {
      snapshot_id = stored->id;
    } else {
      log.warnings.push_back(plain_warning(WarningCode::file_skipped,
                                           "保存済み変換データを作成できませんでした: " + stored.error().message));
    }
  }

  // result_of runs after the save, so the returned warning count includes a save failure.
  ConversionResult result = result_of(std::move(log), std::move(summary));
  result.snapshot_id = std::move(snapshot_id);
  result.output_csv_path = csv_path;
  return result;
}

}  // namespace tavrel
