// The prediction command: one prediction over the selected claims files and
// the saved data the request names. A run without errors is kept: the claims
// files no saved dataset holds yet become a new claims dataset, and the run
// becomes a prediction snapshot.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/errors.hpp"
#include "prediction/prediction_records.hpp"
#include "prediction/stored_event_columns.hpp"
#include "claims/dataset_storage.hpp"
#include "claims/claims_dataset.hpp"
#include "claims/claims_intake.hpp"

namespace tavrel {

// Failures of preparing the run (the secret key, the data folder, the
// pharmacy check, the inspection of the selection, the saved data, the
// approved corrections) are the answer; failures of the computation are
// errors of the response, and then nothing is stored; failures of storing
// are warnings.
Result<InventoryPredictionResponse> predict_inventory(InventoryPredictionRequest request);

// Every saved dataset in full, oldest "generatedAt" first, as
// load_all_receipt_datasets answers; held by the caller too, so that it can
// use them again after the prediction.
using SavedDatasetsReader = std::function<Result<SharedDatasets>()>;

// predict_inventory for a caller that has already read the saved datasets:
// `read_saved` stands in for the prediction's own reading of them and is
// called where that reading would be, so failures keep their order. When
// given, `store_failures` receives the message of each failure to store (the
// new claims dataset, the snapshot), which the answer carries as warnings:
// a caller that shows no warnings can stop on them.
//
// `columns`, when given, is the saved data in the form that spares the
// prediction every stored event: each dataset without its lists (as
// read_saved gives them, oldest first), the merge of all their events as
// columns, and each dataset's events read when asked for (by its number in
// the columns). It is used when the request names every saved dataset, as a
// weekly update does; the answer is the same.
struct SavedDatasetColumns {
  SharedDatasets heads;
  const StoredEventColumns* columns = nullptr;
  std::function<Result<const std::vector<StoredInventoryEvent>*>(std::size_t dataset)> events_of;
};
// `taken`, when given, is the request's claims files taken in already by the
// caller, with events, and the drug master they were taken with: it stands
// in for the prediction's own intake when it was taken of the request's
// paths under the key the prediction settles on.
struct TakenClaims {
  ClaimsDrugMaster drug_master;
  ClaimsIntake intake;
};
Result<InventoryPredictionResponse> predict_inventory_over(InventoryPredictionRequest request,
                                                                  const SavedDatasetsReader& read_saved,
                                                                  std::vector<std::string>* store_failures = nullptr,
                                                                  const SavedDatasetColumns* columns = nullptr,
                                                                  std::optional<TakenClaims> taken = std::nullopt);

// The judgement period of a claims dataset saved by a prediction, e.g.
// "直近3か月 / 発注対象 2025-06-02〜2025-06-08 / 前倒し0日・遅れ0日".
std::string judgement_period_for_prediction(const InventoryPredictionRequest& request);

}  // namespace tavrel
