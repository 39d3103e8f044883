/*
 * Turns a saved claims dataset into its listing entry, writes that entry as JSON, and gives each
 * dataset source its JSON spelling. dataset_summary copies the dataset's own values and replaces
 * its two lists with their sizes. write_json then emits the summary in a fixed key order.
 */
#include "claims/claims_dataset.hpp"

#include <array>

namespace tavrel {

// The parameter only selects this overload. Every call returns the same two-entry table, which
// pairs each source with its stored name.
std::span<const std::pair<ReceiptDatasetSource, std::string_view>> json_names(ReceiptDatasetSource) {
  static constexpr std::array<std::pair<ReceiptDatasetSource, std::string_view>, 2> names{{
      {ReceiptDatasetSource::conversion, "conversion"},
      {ReceiptDatasetSource::inventory_prediction, "inventory_prediction"},
  }};
  return names;
}

void write_json(JsonWriter& w, const ReceiptDatasetSummary& s) {
  w.begin_object();
  write_field(w, "id", s.id);
  write_field(w, "generatedAt", s.generated_at);
  write_field(w, "source", s.source);
  write_field(w, "judgementPeriod", s.judgement_period);
  write_field(w, "inputFileCount", s.input_file_count);
  write_field(w, "processedFileCount", s.processed_file_count);
  write_field(w, "drugCount", s.drug_count);
  write_field(w, "processedEventCount", s.processed_event_count);
  write_field(w, "warningCount", s.warning_count);
  write_field(w, "errorCount", s.error_count);
  write_field(w, "outputCsvFileName", s.output_csv_file_name);
  write_field(w, "reportFileName", s.report_file_name);
  write_field(w, "appVersion", s.app_version);
  write_field(w, "reusableForConversion", s.reusable_for_conversion);
  write_field(w, "reusableForPrediction", s.reusable_for_prediction);
  write_field(w, "importSummary", s.import_summary);
  w.end_object();
}

ReceiptDatasetSummary dataset_summary(const ReceiptDataset& d) {
  ReceiptDatasetSummary s;
  s.id = d.id;
  s.generated_at = d.generated_at;
  s.source = d.source;
  s.judgement_period = d.judgement_period;
  s.input_file_count = d.input_file_count;
  s.processed_file_count = d.processed_file_count;
  // Both counts come from the lists themselves. A dataset with 3 rows and no events gives
  // drugCount 3 and processedEventCount 0.
  s.drug_count = d.adopted_drug_rows.size();
  s.processed_event_count = d.inventory_events.size();
  s.warning_count = d.warning_count;
  s.error_count = d.error_count;
  s.output_csv_file_name = d.output_csv_file_name;
  s.report_file_name = d.report_file_name;
  s.app_version = d.app_version;
  // A dataset is reusable for conversion only with at least one row, and for prediction only with
  // at least one event. The example above is therefore reusable for conversion alone.
  s.reusable_for_conversion = s.drug_count > 0;
  s.reusable_for_prediction = s.processed_event_count > 0;
  s.import_summary = d.import_summary;
  return s;
}

}  // namespace tavrel
