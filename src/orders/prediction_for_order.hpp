// The inventory prediction as one order computation needs it: run in memory
// for the request's conditions, storing nothing.
#pragma once

#include <functional>
#include <vector>

#include "records/errors.hpp"
#include "records/inventory_errors.hpp"
#include "prediction/prediction_records.hpp"

namespace tavrel {

// What the order computation takes of a prediction. A drug master that
// could not be loaded is the last of the errors.
struct PredictionForOrder {
  std::vector<InventoryPredictionRow> rows;
  std::vector<InventoryWarning> warnings;
  std::vector<Error> errors;
};

using PredictionStep = std::function<Result<PredictionForOrder>(const InventoryPredictionRequest&)>;

// Settings, drug master, secret key, saved events, approved corrections and
// seasonal demand gathered from the user's files, then the prediction.
// Fails only when one of those inputs cannot be prepared; the prediction's
// own problems travel in its errors and warnings.
Result<PredictionForOrder> predict_for_order(const InventoryPredictionRequest& request);

}  // namespace tavrel
