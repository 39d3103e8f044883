/*
 * Runs the prediction in memory and keeps only its rows, warnings and errors for ordering.
 */
#include "orders/prediction_for_order.hpp"

#include "prediction/prediction_inputs.hpp"

namespace tavrel {

Result<PredictionForOrder> predict_for_order(const InventoryPredictionRequest& request) {
  auto prepared = TRY(predict_in_memory(request));
  auto& response = prepared.run.response;
  PredictionForOrder out{std::move(response.rows), std::move(response.warnings), std::move(response.errors)};
  // Appended after the prediction's own errors, so it is last.
  if (prepared.drug_master.load_error) out.errors.push_back(*prepared.drug_master.load_error);
  return out;
}

}  // namespace tavrel
