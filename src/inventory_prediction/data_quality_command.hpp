// The data-quality command: gathers what a prediction with the same request
// would start from and judges it.
#pragma once

#include <functional>
#include <vector>

#include "app/errors.hpp"
#include "inventory_prediction/data_quality.hpp"
#include "inventory_prediction/prediction_records.hpp"
#include "inventory_prediction/stored_event.hpp"

namespace tavrel::data_quality {

// The stored events of the saved datasets, else the snapshots, that a request
// names, as a prediction gathers them.
using ReusableEventsLoader =
    std::function<CommandResult<std::vector<StoredInventoryEvent>>(const InventoryPredictionRequest&)>;

// The gathering with the reusable events taken from `load_reusable`.
CommandResult<InventoryDataQualityReport> analyze_inventory_data_quality_with(
    const InventoryPredictionRequest& request, const ReusableEventsLoader& load_reusable);

// Command.
CommandResult<InventoryDataQualityReport> analyze_inventory_data_quality(InventoryPredictionRequest request);

}  // namespace tavrel::data_quality
