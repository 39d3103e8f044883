/*
 * Keeps the approved forecast corrections as one pretty-printed JSON array in a file inside the
 * prediction snapshot folder, and turns them into a multiplier per drug code. read_corrections,
 * write_corrections and clear_corrections take the path from their caller;
 * forecast_corrections_path and the clear command resolve it through
 * inventory_prediction_snapshot_dir. Every failure to create the folder, read, parse, serialize,
 * write or remove becomes the same output_write_failed error with one message, which commands
 * convert with command_error_from_inventory_error.
 */
#include "inventory_prediction/forecast_corrections.hpp"

#include "inventory_prediction/error_conversion.hpp"
#include "inventory_prediction/snapshot_store.hpp"
#include "platform/files.hpp"
#include "platform/json_stream.hpp"

namespace tavrel::forecast_review {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStoreFailed = "学習補正データを読み書きできませんでした。";

std::unexpected<InventoryError> store_failed() {
  return inventory_error(InventoryErrorCode::output_write_failed, kStoreFailed);
}

// fs::status sets the error code for a missing path as well as for other failures, so a status
// error of any kind makes this false.
bool metadata_available(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

}  // namespace

void write_json(JsonWriter& w, const ForecastCorrection& c) {
  w.begin_object();
  write_field(w, "drugCode", c.drug_code);
  write_field(w, "safetyFactorMultiplier", c.safety_factor_multiplier);
  write_field(w, "approvedAt", c.approved_at);
  write_field(w, "evidencePeriodCount", c.evidence_period_count);
  w.end_object();
}

CommandResult<fs::path> forecast_corrections_path() {
  auto dir = inventory_prediction_snapshot_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / kForecastCorrectionsFileName;
}

InventoryResult<std::vector<ForecastCorrection>> read_corrections(const fs::path& path) {
  // A store that was never written reads as an empty list, so the first approval and the
  // multipliers start from nothing instead of failing.
  if (!metadata_available(path)) return std::vector<ForecastCorrection>{};
  auto bytes = read_file(path);
  if (!bytes) return store_failed();
  auto corrections = read_stream_document<std::vector<ForecastCorrection>>(*bytes);
  if (!corrections) return store_failed();
  return std::move(*corrections);
}

InventoryResult<void> write_corrections(const fs::path& path, const std::vector<ForecastCorrection>& corrections) {
  if (!make_directories(path.parent_path())) return store_failed();
  auto text = to_json_text(corrections, JsonStyle::pretty);
  if (!text) return store_failed();
  if (!write_file_atomic(path, *text)) return store_failed();
  return {};
}

InventoryResult<void> clear_corrections(const fs::path& path) {
  // With no file there is nothing to clear, and that counts as success.
  if (!metadata_available(path)) return {};
  if (!remove_file_if_exists(path)) return store_failed();
  return {};
}

CommandResult<ApprovedMultipliers> approved_correction_multipliers(bool use_approved_corrections,
                                                                   const fs::path& path) {
  ApprovedMultipliers multipliers;
  // With corrections turned off the file is not read at all, so a damaged store cannot fail the
  // run.
  if (!use_approved_corrections) return multipliers;
  auto corrections = read_corrections(path);
  if (!corrections) return std::unexpected(command_error_from_inventory_error(corrections.error()));
  // Later entries overwrite earlier ones: two entries for one drug code with 1.2 and then 1.5
  // leave 1.5.
  for (const auto& c : *corrections) multipliers.insert_or_assign(c.drug_code, c.safety_factor_multiplier);
  return multipliers;
}

CommandResult<void> clear_forecast_corrections_command() {
  auto path = forecast_corrections_path();
  if (!path) return std::unexpected(path.error());
  if (auto cleared = clear_corrections(*path); !cleared) {
    return std::unexpected(command_error_from_inventory_error(cleared.error()));
  }
  return {};
}

}  // namespace tavrel::forecast_review
