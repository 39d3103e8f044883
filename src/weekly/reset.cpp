/*
 * Clears stored prediction data in a fixed order through a table of steps, and returns the number
 * of items deleted. Because run_prediction_reset only calls the steps, it can be driven with other
 * steps; installation_reset_steps binds them to the folders of the application data.
 */
#include "weekly/reset.hpp"

#include "records/app_data.hpp"
#include "records/error_conversion.hpp"
#include "prediction/forecast_corrections.hpp"
#include "claims/patient_key.hpp"
#include "seasonality/seasonal_corrections.hpp"
#include "prediction/snapshot_store.hpp"
#include "platform/files.hpp"
#include "claims/dataset_storage.hpp"
#include "stock_import/snapshot.hpp"
#include "weekly/weekly_store.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReceiptDatasetFolder = "receipt_datasets";
constexpr std::string_view kWeeklyRunFolder = "weekly_cockpit";

Result<std::uint64_t> clear_snapshot_folder() {
  auto dir = TRY(inventory_prediction_snapshot_dir());
  return clear_prediction_snapshots(dir);
}

Result<std::uint64_t> clear_weekly_folder() {
  auto dir = TRY(app_data_dir());
  return clear_saved_weekly_runs(dir / kWeeklyRunFolder);
}

Result<std::uint64_t> clear_stock_folder() {
  auto dir = TRY(stock_import::stock_snapshot_dir());
  return stock_import::clear_all_stock_snapshots(dir);
}

Result<void> write_new_secret_key() {
  TRY(regenerate_secret_key());
  return {};
}

}  // namespace

Result<InventoryPredictionResetResult> run_prediction_reset(const PredictionResetSteps& steps,
                                                                   bool regenerate_key) {
  std::uint64_t deleted = 0;
  // Prediction snapshots are cleared first, then receipt datasets. The first failing step ends the
  // reset: the steps after it do not run, and deletions already made remain.
  for (const auto* step : {&steps.clear_prediction_snapshots, &steps.clear_receipt_datasets}) {
    auto count = TRY((*step)());
    deleted += count;
  }
  // Clearing corrections adds nothing to the count.
  TRY(steps.clear_approved_corrections());
  auto runs = TRY(steps.clear_weekly_runs());
  deleted += runs;
  // Stock snapshots and the secret key are cleared only with regenerate_key. With 3 prediction
  // snapshots, 2 datasets, 1 run and 4 stock snapshots, the count is 10 with the flag and 6
  // without.
  if (regenerate_key) {
    auto stock = TRY(steps.clear_stock_snapshots());
    deleted += stock;
    TRY(steps.regenerate_secret_key());
  }
  // The first field is true whenever this line is reached, because every failure returns earlier.
  return InventoryPredictionResetResult{true, deleted, regenerate_key};
}

PredictionResetSteps installation_reset_steps() {
  return PredictionResetSteps{
      .clear_prediction_snapshots = clear_snapshot_folder,
      .clear_receipt_datasets = clear_receipt_datasets_command,
      .clear_approved_corrections = clear_approved_correction_files,
      .clear_weekly_runs = clear_weekly_folder,
      .clear_stock_snapshots = clear_stock_folder,
      .regenerate_secret_key = write_new_secret_key,
  };
}

Result<std::uint64_t> clear_saved_weekly_runs(const fs::path& folder) {
  return clear_runs(folder);
}

// Forecast corrections are cleared first; if that fails, the seasonal corrections are left as they
// are.
Result<void> clear_approved_correction_files() {
  auto forecast = TRY(forecast_review::forecast_corrections_path());
  TRY(forecast_review::clear_corrections(forecast));
  auto seasonal = TRY(seasonality::seasonal_corrections_path());
  return seasonality::clear_corrections(seasonal);
}

Result<InventoryPredictionResetResult> reset_inventory_prediction_data(bool regenerate_key) {
  return run_prediction_reset(installation_reset_steps(), regenerate_key);
}

}  // namespace tavrel
