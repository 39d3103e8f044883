// A saved claims dataset: what remains of a batch of claims files (adopted
// rows, keyed events, keyed fingerprints, counts and import statistics).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "claims/stored_event.hpp"
#include "platform/json.hpp"
#include "claims/adopted_drug_row.hpp"

namespace tavrel {

// Records what produced a dataset. The stored form spells each value by the table that json_names
// returns.
enum class ReceiptDatasetSource { conversion, inventory_prediction };
// The argument's type picks this table for lookup; the function never uses its value.
std::span<const std::pair<ReceiptDatasetSource, std::string_view>> json_names(ReceiptDatasetSource);

// The import statistics of a batch against what was stored before.
struct ReceiptImportSummary {
  std::uint64_t new_event_count = 0;
  std::uint64_t duplicate_event_count = 0;
  std::uint64_t updated_event_count = 0;
  std::uint64_t duplicate_file_count = 0;
  std::optional<std::string> coverage_start_date;
  std::optional<std::string> coverage_end_date;
  bool pharmacy_verified = false;

  bool operator==(const ReceiptImportSummary&) const = default;
};
// Reading rules: the four counts and pharmacyVerified are required, while both coverage dates are
// optional.
template <class V>
void visit_json_fields(V& v, ReceiptImportSummary& s) {
  v.required("newEventCount", s.new_event_count);
  v.required("duplicateEventCount", s.duplicate_event_count);
  v.required("updatedEventCount", s.updated_event_count);
  v.required("duplicateFileCount", s.duplicate_file_count);
  v.optional("coverageStartDate", s.coverage_start_date);
  v.optional("coverageEndDate", s.coverage_end_date);
  v.required("pharmacyVerified", s.pharmacy_verified);
}

// The full dataset file. Unlike the summary, it keeps the rows, the events and the fingerprints.
// Its drug and event counts are not stored fields; they are the sizes of its two lists.
struct ReceiptDataset {
  std::string id;
  std::string generated_at;
  ReceiptDatasetSource source = ReceiptDatasetSource::conversion;
  std::string judgement_period;
  std::uint64_t input_file_count = 0;
  std::uint64_t processed_file_count = 0;
  std::uint64_t warning_count = 0;
  std::uint64_t error_count = 0;
  // Holds file names only: the store saves just the basename of each path a writer hands in.
  std::optional<std::string> output_csv_file_name;
  std::optional<std::string> report_file_name;
  std::string app_version;
  std::vector<AdoptedDrugRow> adopted_drug_rows;
  std::vector<StoredInventoryEvent> inventory_events;
  // Holds the fingerprints of the batch's files. It is read as defaulted, so a file without this
  // key still reads.
  std::vector<std::string> file_fingerprints;
  std::optional<std::string> pharmacy_fingerprint;
  ReceiptImportSummary import_summary;

  bool operator==(const ReceiptDataset&) const = default;
};
// Both lists are required even when empty. fileFingerprints and importSummary are defaulted and
// pharmacyFingerprint is optional, so a file without them still reads. The source is read through
// the json_names spelling.
template <class V>
void visit_json_fields(V& v, ReceiptDataset& d) {
  v.required("id", d.id);
  v.required("generatedAt", d.generated_at);
  v.required("source", d.source);
  v.required("judgementPeriod", d.judgement_period);
  v.required("inputFileCount", d.input_file_count);
  v.required("processedFileCount", d.processed_file_count);
  v.required("warningCount", d.warning_count);
  v.required("errorCount", d.error_count);
  v.optional("outputCsvFileName", d.output_csv_file_name);
  v.optional("reportFileName", d.report_file_name);
  v.required("appVersion", d.app_version);
  v.required("adoptedDrugRows", d.adopted_drug_rows);
  v.required("inventoryEvents", d.inventory_events);
  v.defaulted("fileFingerprints", d.file_fingerprints);
  v.optional("pharmacyFingerprint", d.pharmacy_fingerprint);
  v.defaulted("importSummary", d.import_summary);
}

// The listing entry of a dataset: counts without rows, events or fingerprints.
struct ReceiptDatasetSummary {
  std::string id;
  std::string generated_at;
  ReceiptDatasetSource source = ReceiptDatasetSource::conversion;
  std::string judgement_period;
  std::uint64_t input_file_count = 0;
  std::uint64_t processed_file_count = 0;
  // These two counts stand for the sizes of the lists. The listing sets them from the index's
  // stored counts, so it never loads rows or events.
  std::uint64_t drug_count = 0;
  std::uint64_t processed_event_count = 0;
  std::uint64_t warning_count = 0;
  std::uint64_t error_count = 0;
  std::optional<std::string> output_csv_file_name;
  std::optional<std::string> report_file_name;
  std::string app_version;
  // Each flag is true only when its matching count is above zero. Wherever the counts are
  // overwritten, the flags are recomputed alongside them.
  bool reusable_for_conversion = false;
  bool reusable_for_prediction = false;
  ReceiptImportSummary import_summary;

  bool operator==(const ReceiptDatasetSummary&) const = default;
};
void write_json(JsonWriter& w, const ReceiptDatasetSummary& s);
// Takes the counts from the lists held in the dataset. A dataset read without its lists gives 0
// here, so callers set the counts and flags afterwards.
ReceiptDatasetSummary dataset_summary(const ReceiptDataset& dataset);

// What a writer hands to the store; the store adds the id and the time.
struct NewReceiptDataset {
  // Carries no id or time. The store adds both, then tries the ids stamp, stamp_1 and so on up to
  // _99 until one names no existing file.
  ReceiptDatasetSource source = ReceiptDatasetSource::conversion;
  std::string judgement_period;
  std::uint64_t input_file_count = 0;
  std::uint64_t processed_file_count = 0;
  std::uint64_t warning_count = 0;
  std::uint64_t error_count = 0;
  // Full paths here; only their basenames end up in the saved dataset.
  std::optional<std::string> output_csv_path;
  std::optional<std::string> report_path;
  std::string app_version;
  std::vector<AdoptedDrugRow> adopted_drug_rows;
  std::vector<StoredInventoryEvent> inventory_events;
  std::vector<std::string> file_fingerprints;
  std::optional<std::string> pharmacy_fingerprint;
  ReceiptImportSummary import_summary;
};

}  // namespace tavrel
