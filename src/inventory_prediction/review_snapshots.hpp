// The stored prediction snapshots as the forecast review reads them: checked
// whole, so that a damaged file fails the review as the store's own reading
// would, but without their processed events, which the review never looks
// at. The store index keeps each snapshot so, and a file is read again only
// when it is new or changed.
#pragma once

#include <filesystem>
#include <vector>

#include "inventory_prediction/inventory_errors.hpp"
#include "inventory_prediction/snapshot_records.hpp"

namespace tavrel::forecast_review {

// The stored snapshots as read_all_prediction_snapshots lists them, each
// read whole (so a damaged file still fails the review) but kept without its
// processed events, which the review never looks at: a year of snapshots
// would not fit in memory with them.
InventoryResult<std::vector<InventoryPredictionSnapshot>> read_snapshots_for_review(
    const std::filesystem::path& folder);

}  // namespace tavrel::forecast_review
