/*
 * Gathers the stored inventory events a prediction run reuses, from saved receipt datasets or from
 * prediction snapshots. merge_stored_events sorts pointers to every event by key with a stable
 * sort and keeps the last of each run of equal keys, so a later list replaces an earlier one.
 * merge_stored_events_onto adds one more list to a finished merge without redoing it. Datasets are
 * ordered by generated_at before their lists are merged, so the newer dataset wins a shared key.
 * reusable_events picks the source from the request and takes a named dataset from the caller's
 * KnownDataset lookup before reading its file.
 */
#include "prediction/reusable_events.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "records/app_data.hpp"
#include "records/error_conversion.hpp"
#include "prediction/prediction_stage_times.hpp"
#include "prediction/snapshot_store.hpp"
#include "platform/parallel_sort.hpp"
#include "claims/dataset_storage.hpp"

namespace tavrel {

// Example: lists [A1, B1] and [A2] sort to A1, A2, B1, and A1 keeps its place ahead of A2 because
// the sort is stable. A1 is dropped because the next entry has the same key, which leaves A2, B1.
// Only pointers are sorted, so the events must outlive the answer.
StoredEventRefs merge_stored_events(const StoredEventLists& lists) {
  // Every event by its merge key, in list order among equal keys: the last
  // of each key is the one kept, as if each had replaced the one before.
  std::size_t total = 0;
  for (const auto& events : lists) total += events.size();
  std::vector<std::pair<const EventKey*, const StoredInventoryEvent*>> keyed;
  keyed.reserve(total);
  for (const auto& events : lists) {
    for (const auto& e : events) keyed.emplace_back(&e.identity_key(), &e);
  }
  stable_sort_side_by_side(keyed, [](const auto& a, const auto& b) { return *a.first < *b.first; });
  StoredEventRefs merged;
  merged.reserve(keyed.size());
  for (std::size_t k = 0; k < keyed.size(); ++k) {
    if (k + 1 < keyed.size() && *keyed[k + 1].first == *keyed[k].first) continue;
    merged.push_back(keyed[k].second);
  }
  return merged;
}

// Example: merged A1, C1 and later C2, B2, C3. newer becomes B2, C3, and the walk emits A1, then
// B2, then C3; C1 is stepped over because its key is shared. This matches merge_stored_events over
// all the lists only because both inputs ascend with no repeated key.
StoredEventRefs merge_stored_events_onto(const StoredEventRefs& merged, std::span<const StoredInventoryEvent> later) {
  // The later list merged alone (its own last of each key), then both walked
  // together in key order, the later list winning each key they share.
  const StoredEventRefs newer = merge_stored_events(StoredEventLists{later});
  StoredEventRefs out;
  out.reserve(merged.size() + newer.size());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < merged.size() || j < newer.size()) {
    if (j == newer.size()) {
      out.push_back(merged[i++]);
    } else if (i == merged.size()) {
      out.push_back(newer[j++]);
    } else if (auto c = merged[i]->identity_key() <=> newer[j]->identity_key(); c < 0) {
      out.push_back(merged[i++]);
    } else {
      // On equal keys the older entry is skipped, so only the later one is kept.
      if (c == 0) ++i;
      out.push_back(newer[j++]);
    }
  }
  return out;
}

MergedDatasetEvents merge_dataset_events_in_place(std::vector<ReceiptDataset> datasets) {
  // The sort is stable, so datasets with equal generated_at keep the caller's order, and the one
  // named later wins.
  std::stable_sort(datasets.begin(), datasets.end(),
                   [](const ReceiptDataset& a, const ReceiptDataset& b) { return a.generated_at < b.generated_at; });
  StoredEventLists lists;
  for (const auto& dataset : datasets) lists.emplace_back(dataset.inventory_events);
  MergedDatasetEvents merged;
  // The pointers point into the datasets held by this vector. Moving the vector below hands over
  // its buffer, so they stay valid.
  merged.events = merge_stored_events(lists);
  merged.datasets = std::move(datasets);  // the events stay where they are
  return merged;
}

std::vector<StoredInventoryEvent> merge_dataset_events(std::vector<ReceiptDataset> datasets) {
  MergedDatasetEvents merged = merge_dataset_events_in_place(std::move(datasets));
  std::vector<StoredInventoryEvent> events;
  // Each event appears once in the merge, so each is moved from exactly once; the emptied datasets
  // are dropped on return.
  events.reserve(merged.events.size());
  // The merge owns the datasets: its events are moved out.
  for (const StoredInventoryEvent* e : merged.events) events.push_back(std::move(*const_cast<StoredInventoryEvent*>(e)));
  return events;
}

namespace {

// A dataset the caller has read already, by its id; none when it has not.
using KnownDataset = std::function<const ReceiptDataset*(std::string_view id)>;

// The named datasets in list order, each from `known` when it is there.
Result<std::vector<ReceiptDataset>> read_named_datasets(const std::vector<std::string>& ids,
                                                               const KnownDataset& known_dataset) {
  // The folder is resolved even when every id is known, so a failure here ends the call before any
  // lookup.
  auto dir = TRY(receipt_dataset_dir());
  return timed(PredictionStage::reading_datasets, [&]() -> Result<std::vector<ReceiptDataset>> {
    std::vector<ReceiptDataset> datasets;
    datasets.reserve(ids.size());
    for (const auto& id : ids) {
      // The lookup is asked only for ids that pass is_valid_record_id. A known dataset is copied;
      // any other id goes to read_receipt_dataset, and the first failure ends the whole read.
      const ReceiptDataset* known = known_dataset && is_valid_record_id(id) ? known_dataset(id) : nullptr;
      if (known) {
        datasets.push_back(*known);
        continue;
      }
      auto dataset = TRY(read_receipt_dataset(dir, id));
      datasets.push_back(std::move(dataset));
    }
    return datasets;
  });
}

Result<std::vector<StoredInventoryEvent>> reusable_events(const InventoryPredictionRequest& request,
                                                                 const KnownDataset& known) {
  // Dataset ids take precedence: when any are named, the snapshot ids are not looked at.
  if (!request.saved_dataset_ids.empty()) {
    auto datasets = TRY(read_named_datasets(request.saved_dataset_ids, known));
    return timed(PredictionStage::reading_datasets, [&] { return merge_dataset_events(std::move(datasets)); });
  }
  if (!request.saved_snapshot_ids.empty()) {
    auto dir = TRY(inventory_prediction_snapshot_dir());
    return timed(PredictionStage::reading_datasets,
                 [&] { return read_reusable_prediction_events(dir, request.saved_snapshot_ids); });
  }
  // Neither list is named, so the answer is empty and no folder is resolved.
  return std::vector<StoredInventoryEvent>{};
}

}  // namespace

Result<std::vector<StoredInventoryEvent>> load_reusable_inventory_events(
    const InventoryPredictionRequest& request) {
  // An empty lookup, so read_named_datasets reads every dataset from its file.
  return reusable_events(request, KnownDataset());
}

Result<std::vector<StoredInventoryEvent>> load_reusable_inventory_events(
    const InventoryPredictionRequest& request, const std::vector<ReceiptDataset>& saved) {
  return reusable_events(request, [&](std::string_view id) -> const ReceiptDataset* {
    // Linear search; the first saved dataset with that id is used.
    auto found = std::find_if(saved.begin(), saved.end(), [&](const ReceiptDataset& d) { return d.id == id; });
    return found != saved.end() ? &*found : nullptr;
  });
}

Result<std::vector<StoredInventoryEvent>> load_reusable_inventory_events(
    const InventoryPredictionRequest& request, const SharedDatasets& saved) {
  return reusable_events(request, [&](std::string_view id) -> const ReceiptDataset* {
    auto found = std::find_if(saved.begin(), saved.end(), [&](const SharedDataset& d) { return d->id == id; });
    return found != saved.end() ? found->get() : nullptr;
  });
}

}  // namespace tavrel
