/*
 * Deletes the stored data of the inventory prediction: its snapshots, receipt datasets, approved
 * forecast and seasonal corrections and saved weekly runs, and, when a new key is asked for, the
 * stock snapshots and the secret key as well. run_prediction_reset takes its steps as a table of
 * functions, and installation_reset_steps fills that table with the folders on this machine. The
 * steps run in a fixed order, and the first failure ends the reset. Files deleted by earlier steps
 * stay deleted. The counts the steps return are added up into the result.
 */
#include "inventory_prediction/reset.hpp"

#include <algorithm>

#include "app/app_data.hpp"
#include "inventory_prediction/error_conversion.hpp"
#include "inventory_prediction/forecast_corrections.hpp"
#include "inventory_prediction/patient_key.hpp"
#include "inventory_prediction/seasonal_corrections.hpp"
#include "inventory_prediction/snapshot_store.hpp"
#include "platform/files.hpp"
#include "platform/text_decoding.hpp"
#include "receipt/dataset_storage.hpp"
#include "stock_import/snapshot.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReceiptDatasetFolder = "receipt_datasets";
// A folder under the app data folder; clear_weekly_folder empties it.
constexpr std::string_view kWeeklyRunFolder = "weekly_cockpit";

// The folder's entries in name order, or none when it cannot be listed.
std::optional<std::vector<fs::path>> sorted_entries(const fs::path& folder) {
  std::error_code ec;
  // A folder that cannot be opened gives no listing at all, rather than an empty one.
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    entries.push_back(it->path());
  }
  // A failed increment can end the loop before its body sees `ec`, so the error is tested again
  // here.
  if (ec) return std::nullopt;
  // Name order makes the deletion order the same on every run, so a failure always stops at the
  // same entry.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Deletes the entries whose names `matches` accepts; stops at the first
// that cannot be removed.
template <class Match>
CommandResult<std::uint64_t> remove_matching(const fs::path& folder, Match matches, std::string_view list_failed,
                                             ErrorCode list_code, std::string_view remove_failed) {
  // A folder that does not exist counts as zero removed, not as an error.
  if (!path_exists(folder)) return 0;
  auto entries = sorted_entries(folder);
  if (!entries) return command_error(list_code, list_failed);
  std::uint64_t removed = 0;
  for (const auto& path : *entries) {
    if (!matches(path)) continue;
    std::error_code ec;
    // fs::remove returns false for an entry that has already gone, so that entry also ends the run
    // with an error.
    if (!fs::remove(path, ec) || ec) return command_error(ErrorCode::output_write_failed, remove_failed);
    ++removed;
  }
  return removed;
}

CommandResult<std::uint64_t> clear_snapshot_folder() {
  auto dir = inventory_prediction_snapshot_dir();
  // Errors from the path lookups are already command errors; only the store's own errors need
  // converting.
  if (!dir) return std::unexpected(dir.error());
  auto cleared = clear_prediction_snapshots(*dir);
  if (!cleared) return std::unexpected(command_error_from_inventory_error(cleared.error()));
  return *cleared;
}

CommandResult<std::uint64_t> clear_weekly_folder() {
  auto dir = app_data_dir();
  if (!dir) return std::unexpected(dir.error());
  return clear_saved_weekly_runs(*dir / kWeeklyRunFolder);
}

CommandResult<std::uint64_t> clear_stock_folder() {
  auto dir = stock_import::stock_snapshot_dir();
  if (!dir) return std::unexpected(dir.error());
  return stock_import::clear_all_stock_snapshots(*dir);
}

CommandResult<void> write_new_secret_key() {
  auto key = regenerate_secret_key();
  if (!key) return std::unexpected(command_error_from_inventory_error(key.error()));
  return {};
}

}  // namespace

CommandResult<InventoryPredictionResetResult> run_prediction_reset(const PredictionResetSteps& steps,
                                                                   bool regenerate_key) {
  std::uint64_t deleted = 0;
  // Both steps return a count, so one loop over pointers to the members runs them in this order.
  for (const auto* step : {&steps.clear_prediction_snapshots, &steps.clear_receipt_datasets}) {
    auto count = (*step)();
    if (!count) return std::unexpected(count.error());
    deleted += *count;
  }
  // The corrections step returns no count, so it adds nothing to `deleted`.
  if (auto cleared = steps.clear_approved_corrections(); !cleared) return std::unexpected(cleared.error());
  auto runs = steps.clear_weekly_runs();
  if (!runs) return std::unexpected(runs.error());
  deleted += *runs;
  // Stock snapshots are cleared only with a new key, and before it; if clearing them fails, the
  // old key stays.
  if (regenerate_key) {
    auto stock = steps.clear_stock_snapshots();
    if (!stock) return std::unexpected(stock.error());
    deleted += *stock;
    if (auto key = steps.regenerate_secret_key(); !key) return std::unexpected(key.error());
  }
  // For example, 3 snapshots, 2 datasets and 1 weekly run without a new key give deleted = 6.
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

CommandResult<std::uint64_t> clear_saved_weekly_runs(const fs::path& folder) {
  return remove_matching(
      folder,
      [](const fs::path& p) {
        // Lossy decoding lets names that are not valid UTF-8 still be tested. They are just
        // unlikely to match.
        const auto name = decode_utf8_lossy(p.filename().native()).text;
        // Leftover `.json.tmp` files are removed along with the finished runs. Any other file
        // stays.
        return name.ends_with(".json") || name.ends_with(".json.tmp");
      },
      "週次在庫を読み込めませんでした。", ErrorCode::output_write_failed, "週次在庫を削除できませんでした。");
}

CommandResult<void> clear_approved_correction_files() {
  auto forecast = forecast_review::forecast_corrections_path();
  if (!forecast) return std::unexpected(forecast.error());
  // Forecast corrections go first; if clearing them fails, the seasonal corrections are not
  // touched.
  if (auto cleared = forecast_review::clear_corrections(*forecast); !cleared) {
    return std::unexpected(command_error_from_inventory_error(cleared.error()));
  }
  auto seasonal = seasonality::seasonal_corrections_path();
  if (!seasonal) return std::unexpected(seasonal.error());
  if (auto cleared = seasonality::clear_corrections(*seasonal); !cleared) {
    return std::unexpected(command_error_from_inventory_error(cleared.error()));
  }
  return {};
}

CommandResult<InventoryPredictionResetResult> reset_inventory_prediction_data(bool regenerate_key) {
  return run_prediction_reset(installation_reset_steps(), regenerate_key);
}

}  // namespace tavrel
