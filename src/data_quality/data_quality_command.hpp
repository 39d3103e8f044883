// The data-quality command: gathers what a prediction with the same request
// would start from and judges it.
#pragma once

#include "prediction/stored_event_columns.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/errors.hpp"
#include "data_quality/data_quality.hpp"
#include "claims/patient_key.hpp"
#include "prediction/prediction_pipeline.hpp"
#include "prediction/prediction_records.hpp"
#include "claims/stored_event.hpp"
#include "claims/claims_dataset.hpp"
#include "claims/claims_intake.hpp"

namespace tavrel::data_quality {

// The stored events of the saved datasets, else the snapshots, that a request
// names, as a prediction gathers them.
using ReusableEventsLoader =
    std::function<Result<std::vector<StoredInventoryEvent>>(const InventoryPredictionRequest&)>;

// The gathering with the reusable events taken from `load_reusable`.
Result<InventoryDataQualityReport> analyze_inventory_data_quality_with(
    const InventoryPredictionRequest& request, const ReusableEventsLoader& load_reusable);

// What the check needs of the saved claims datasets, from a caller that has
// read them already.
struct SavedDatasetsForQuality {
  // The datasets the request's savedDatasetIds name, in its order, each as a
  // reading by its id gives it.
  std::vector<const ReceiptDataset*> named;
  // The file fingerprints of every listed dataset; none when one of them
  // could not be read, which finds no repeated file.
  std::optional<std::vector<std::string>> file_fingerprints;
  // The pharmacy fingerprints of every dataset file.
  std::vector<std::string> pharmacy_fingerprints;
  // The merge of the named datasets' events when the caller made it already.
  const StoredEventRefs* merged_named = nullptr;
  // The same merge as columns, in place of the events (then `named` may be
  // left empty).
  const EventQualityColumns* merged_named_columns = nullptr;
};

// What the check takes of the request's own files besides their intake
// (taken with events under the installation's key): every path's events in
// their stored form, and whether a drug master was configured.
struct QualityClaims {
  bool master_configured = false;
  std::vector<StoredInventoryEvent> events;
  std::uint64_t unreadable_file_count = 0;
};
// Of an intake and the drug master it was taken with.
QualityClaims quality_claims_of(const ClaimsIntake& intake, const ClaimsDrugMaster& drug_master);

// The gathering over those datasets and those claims; a request naming no
// dataset still takes the events of the snapshots it names, as a prediction
// would.
Result<InventoryDataQualityReport> analyze_inventory_data_quality_over(const InventoryPredictionRequest& request,
                                                                       const SavedDatasetsForQuality& saved,
                                                                       const ClaimsIntake& intake,
                                                                       QualityClaims claims);

// Command.
Result<InventoryDataQualityReport> analyze_inventory_data_quality(InventoryPredictionRequest request);

}  // namespace tavrel::data_quality
