// The prediction reset: deletes every stored prediction, claims dataset,
// approved correction and weekly run of the installation, and on request
// every stock snapshot and the secret key, which it replaces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "records/errors.hpp"
#include "prediction/snapshot_records.hpp"

namespace tavrel {

// The clearing steps in the order the reset runs them. Each answers how many
// files it deleted (the correction and key steps answer nothing) or the
// failure that ends the reset; what was deleted before stays deleted.
struct PredictionResetSteps {
  std::function<Result<std::uint64_t>()> clear_prediction_snapshots;
  std::function<Result<std::uint64_t>()> clear_receipt_datasets;
  std::function<Result<void>()> clear_approved_corrections;
  std::function<Result<std::uint64_t>()> clear_weekly_runs;
  // Only with key regeneration:
  std::function<Result<std::uint64_t>()> clear_stock_snapshots;
  std::function<Result<void>()> regenerate_secret_key;
};

// Runs the steps in order and answers the sum of the deleted files.
Result<InventoryPredictionResetResult> run_prediction_reset(const PredictionResetSteps& steps,
                                                                   bool regenerate_key);

// The steps over this installation's application data folder.
PredictionResetSteps installation_reset_steps();

// Every file of the folder weekly_cockpit whose name ends in ".json", and the
// temporary files of an interrupted rewrite; 0 when it does not exist.
Result<std::uint64_t> clear_saved_weekly_runs(const std::filesystem::path& folder);

// The approved forecast and seasonal correction files; a missing file is fine.
Result<void> clear_approved_correction_files();

// Command.
Result<InventoryPredictionResetResult> reset_inventory_prediction_data(bool regenerate_key);

}  // namespace tavrel
