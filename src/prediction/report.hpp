// The JSON run report written beside the prediction CSV: the run's
// conditions, counts and problem codes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/inventory_errors.hpp"
#include "prediction/prediction_records.hpp"

namespace tavrel {

struct InventoryPredictionReport {
  std::string app_name;
  std::string app_version;
  std::string executed_at;
  std::string prediction_start_date;
  std::string prediction_end_date;
  std::uint8_t early_window_days = 0;
  std::uint8_t late_window_days = 0;
  std::uint8_t history_months = 0;
  std::uint64_t input_file_count = 0;
  std::uint64_t processed_file_count = 0;
  std::uint64_t total_record_count = 0;
  std::uint64_t extracted_event_count = 0;
  std::uint64_t predicted_event_count = 0;
  std::uint64_t exported_drug_count = 0;
  std::string output_csv_file_name;
  std::optional<std::string> drug_master_file_name;
  bool business_day_adjustment = false;
  BusinessDaysConfig business_days;
  bool include_acute = false;
  bool include_prn = false;
  bool include_topical_only = false;
  SafetyFactors safety_factors;
  std::vector<std::string> warning_codes;
  std::vector<std::string> error_codes;
  std::vector<InventoryWarning> warnings;
  std::vector<Error> errors;

  bool operator==(const InventoryPredictionReport&) const = default;
};
void write_json(JsonWriter& w, const InventoryPredictionReport& r);

// A code's name in the report: "DRUG_MASTER_NOT_CONFIGURED" becomes
// "DrugMasterNotConfigured".
std::string upper_camel_code(std::string_view screaming_snake);

// One name per entry, in order, repeats kept.
std::vector<std::string> report_warning_codes(std::span<const InventoryWarning> warnings);
std::vector<std::string> report_error_codes(std::span<const Error> errors);

// The report of a run; executedAt is now.
InventoryPredictionReport build_inventory_prediction_report(
    const std::filesystem::path& csv_path, const InventoryPredictionRequest& request,
    const InventoryPredictionSummary& summary, std::span<const InventoryWarning> warnings,
    std::span<const Error> errors, const std::optional<std::filesystem::path>& drug_master_path,
    std::string_view app_version);

// Writes "tavrel_inventory_prediction_report_<local stamp>.json" (or the first
// free "_01".."_99" name) and answers its path. The folder is not checked
// here: the CSV, written first, does that. A failed write leaves no file.
Result<std::filesystem::path> write_inventory_prediction_report(
    const std::filesystem::path& output_dir, const std::filesystem::path& csv_path,
    const InventoryPredictionRequest& request, const InventoryPredictionSummary& summary,
    std::span<const InventoryWarning> warnings, std::span<const Error> errors,
    const std::optional<std::filesystem::path>& drug_master_path, std::string_view app_version);

}  // namespace tavrel
