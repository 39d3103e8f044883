/*
 * Builds the JSON report of an inventory prediction run and writes it to a file in the output
 * directory. The period, windows, history and counts come from the summary, while the business-day
 * settings and switches come from the request. Warnings and errors appear twice: as full entries
 * and as code lists made from their enum names. The write entry point builds the report,
 * serializes it in pretty style, then hands the text to the export writer.
 */
#include "prediction/report.hpp"

#include "records/error_conversion.hpp"
#include "platform/export_paths.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace tavrel {

namespace fs = std::filesystem;

// The keys are camelCase in a fixed order. Warning and error codes come before the full warning
// and error entries.
void write_json(JsonWriter& w, const InventoryPredictionReport& r) {
  w.begin_object();
  write_field(w, "appName", r.app_name);
  write_field(w, "appVersion", r.app_version);
  write_field(w, "executedAt", r.executed_at);
  write_field(w, "predictionStartDate", r.prediction_start_date);
  write_field(w, "predictionEndDate", r.prediction_end_date);
  write_field(w, "earlyWindowDays", r.early_window_days);
  write_field(w, "lateWindowDays", r.late_window_days);
  write_field(w, "historyMonths", r.history_months);
  write_field(w, "inputFileCount", r.input_file_count);
  write_field(w, "processedFileCount", r.processed_file_count);
  write_field(w, "totalRecordCount", r.total_record_count);
  write_field(w, "extractedEventCount", r.extracted_event_count);
  write_field(w, "predictedEventCount", r.predicted_event_count);
  write_field(w, "exportedDrugCount", r.exported_drug_count);
  write_field(w, "outputCsvFileName", r.output_csv_file_name);
  write_field(w, "drugMasterFileName", r.drug_master_file_name);
  write_field(w, "businessDayAdjustment", r.business_day_adjustment);
  write_field(w, "businessDays", r.business_days);
  write_field(w, "includeAcute", r.include_acute);
  write_field(w, "includePrn", r.include_prn);
  write_field(w, "includeTopicalOnly", r.include_topical_only);
  write_field(w, "safetyFactors", r.safety_factors);
  write_field(w, "warningCodes", r.warning_codes);
  write_field(w, "errorCodes", r.error_codes);
  write_field(w, "warnings", r.warnings);
  write_field(w, "errors", r.errors);
  w.end_object();
}

// Example: "INVENTORY_UNKNOWN_DATE" becomes "InventoryUnknownDate". A word's first character is
// kept exactly as given and only the characters after it are lowercased, so lowercase input stays
// lowercase. Repeated, leading and trailing underscores vanish.
std::string upper_camel_code(std::string_view screaming_snake) {
  std::string out;
  bool word_start = true;
  for (char c : screaming_snake) {
    if (c == '_') {
      word_start = true;
      continue;
    }
    out += word_start ? c : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    word_start = false;
  }
  return out;
}

std::vector<std::string> report_warning_codes(std::span<const InventoryWarning> warnings) {
  std::vector<std::string> codes;
  codes.reserve(warnings.size());
  // There is one code per warning, in order, and duplicates are kept.
  for (const auto& w : warnings) codes.push_back(upper_camel_code(enum_name(w.code)));
  return codes;
}

std::vector<std::string> report_error_codes(std::span<const Error> errors) {
  std::vector<std::string> codes;
  codes.reserve(errors.size());
  for (const auto& e : errors) codes.push_back(upper_camel_code(enum_name(e.code)));
  return codes;
}

InventoryPredictionReport build_inventory_prediction_report(const fs::path& csv_path,
                                                            const InventoryPredictionRequest& request,
                                                            const InventoryPredictionSummary& summary,
                                                            std::span<const InventoryWarning> warnings,
                                                            std::span<const Error> errors,
                                                            const std::optional<fs::path>& drug_master_path,
                                                            std::string_view app_version) {
  InventoryPredictionReport r;
  r.app_name = "TavrelOrrin";
  r.app_version = std::string(app_version);
  // This reads the clock separately from the file-name stamp taken in the write entry point.
  r.executed_at = now_rfc3339();
  r.prediction_start_date = summary.prediction_start_date;
  r.prediction_end_date = summary.prediction_end_date;
  r.early_window_days = summary.early_window_days;
  r.late_window_days = summary.late_window_days;
  r.history_months = summary.history_months;
  r.input_file_count = summary.input_file_count;
  r.processed_file_count = summary.processed_file_count;
  r.total_record_count = summary.total_record_count;
  r.extracted_event_count = summary.extracted_event_count;
  r.predicted_event_count = summary.predicted_event_count;
  r.exported_drug_count = summary.exported_drug_count;
  // Only file names are recorded, never their directories.
  r.output_csv_file_name = basename(csv_path);
  // Without a drug master the field keeps its default value.
  if (drug_master_path) r.drug_master_file_name = basename(*drug_master_path);
  r.business_day_adjustment = request.business_day_adjustment;
  r.business_days = request.business_days;
  r.include_acute = request.include_acute;
  r.include_prn = request.include_prn;
  r.include_topical_only = request.include_topical_only;
  r.safety_factors = request.safety_factors;
  r.warning_codes = report_warning_codes(warnings);
  r.error_codes = report_error_codes(errors);
  // Warnings and errors are copied in, so the report owns its entries independently of the spans.
  r.warnings.assign(warnings.begin(), warnings.end());
  r.errors.assign(errors.begin(), errors.end());
  return r;
}

Result<fs::path> write_inventory_prediction_report(
    const fs::path& output_dir, const fs::path& csv_path, const InventoryPredictionRequest& request,
    const InventoryPredictionSummary& summary, std::span<const InventoryWarning> warnings,
    std::span<const Error> errors, const std::optional<fs::path>& drug_master_path,
    std::string_view app_version) {
  const auto report =
      build_inventory_prediction_report(csv_path, request, summary, warnings, errors, drug_master_path, app_version);
  auto text = to_json_text(report, JsonStyle::pretty);
  // A serialization failure is reported as a write failure, and nothing is written.
  if (!text) return fail(ErrorCode::output_write_failed, "レポートを作成できませんでした。");
  // The export writer receives the stem, the extension, a local minute stamp and the text, and
  // names the file itself. It returns the path of the file on success, or the given message on
  // failure.
  return write_unique_export_file(output_dir, "tavrel_inventory_prediction_report", "json",
                                  format_local_minute_stamp(now_utc()), *text, "レポートを書き込めませんでした。");
}

}  // namespace tavrel
