// The prediction snapshot commands and the prediction export.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/errors.hpp"
#include "records/inventory_errors.hpp"
#include "prediction/prediction_records.hpp"
#include "prediction/snapshot_records.hpp"

namespace tavrel {

// Commands over the stored snapshots.
Result<std::vector<InventoryPredictionSnapshotSummary>> get_inventory_prediction_snapshots();
Result<InventoryPredictionSnapshot> get_inventory_prediction_snapshot(std::string id);
Result<void> delete_inventory_prediction_snapshot(std::string id);

// Recomputes the prediction of the request's conditions as they stand (no
// pharmacy check, no inspection of repeated files) and writes it as the
// prediction CSV and the run report into the request's folder.
Result<InventoryPredictionExportResult> export_inventory_prediction_csv(
    InventoryPredictionExportRequest request);

// The export after its recomputation: adds the drug master's failure to the
// run, writes the CSV (which refuses a missing folder before anything is
// written) and the run report, records both file names in the snapshot the
// request names (a failure there is only a warning) and answers the result.
// The run is written even when it has errors; success says whether it had.
Result<InventoryPredictionExportResult> write_prediction_export(
    const InventoryPredictionExportRequest& request, InventoryPredictionResponse run,
    const std::optional<std::filesystem::path>& drug_master_path,
    const std::optional<Error>& drug_master_error);

}  // namespace tavrel
