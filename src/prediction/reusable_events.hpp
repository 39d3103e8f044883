// The stored dispensing events a prediction request brings along: those of
// the saved claims datasets it names, or else those of the prediction
// snapshots it names.
#pragma once

#include <vector>

#include "records/errors.hpp"
#include "prediction/prediction_records.hpp"
#include "claims/stored_event.hpp"
#include "claims/dataset_storage.hpp"
#include "claims/claims_dataset.hpp"

namespace tavrel {

// The datasets' events merged by merge key, the dataset with the later
// generatedAt winning (the one named later on a tie), in ascending key
// order; else the snapshots' processed events one snapshot after another,
// unmerged; else nothing, and no folder is touched. The first dataset or
// snapshot that cannot be read ends it.
Result<std::vector<StoredInventoryEvent>> load_reusable_inventory_events(
    const InventoryPredictionRequest& request);

// The same over the saved datasets a caller has read already: a named
// dataset is taken from `saved` (copied) and read from its file only when it
// is not there, which gives that reading's failure.
Result<std::vector<StoredInventoryEvent>> load_reusable_inventory_events(
    const InventoryPredictionRequest& request, const std::vector<ReceiptDataset>& saved);
Result<std::vector<StoredInventoryEvent>> load_reusable_inventory_events(
    const InventoryPredictionRequest& request, const SharedDatasets& saved);

// The merge of the datasets' events alone, taking their events over.
std::vector<StoredInventoryEvent> merge_dataset_events(std::vector<ReceiptDataset> datasets);

// Every event of the lists, in list order, merged by merge key: the last of
// each key, in ascending key order. The events are only looked at.
StoredEventRefs merge_stored_events(const StoredEventLists& lists);
// The same merge with one list more, after the others, made from the merge
// of the others: what merge_stored_events answers for them all.
StoredEventRefs merge_stored_events_onto(const StoredEventRefs& merged, std::span<const StoredInventoryEvent> later);

// The same merge with the events left in their datasets: a year of events is
// neither moved nor copied.
struct MergedDatasetEvents {
  std::vector<ReceiptDataset> datasets;  // holding the events
  StoredEventRefs events;                // the merge, in ascending key order
};
MergedDatasetEvents merge_dataset_events_in_place(std::vector<ReceiptDataset> datasets);

}  // namespace tavrel
