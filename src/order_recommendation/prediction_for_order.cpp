#include "order_recommendation/prediction_for_order.hpp"

namespace tavrel {

// TODO: connect the prediction engine here once it is merged. In order:
//   1. settings_or_default();
//   2. the drug master: request.drug_master_path if given, else the settings'
//      path, else none; load_drug_master, keeping a failure as an
//      InventoryError (inventory_error_from_safe_error) for step 8;
//   3. load_or_create_secret_key(), a failure through
//      command_error_from_inventory_error;
//   4. load_reusable_inventory_events(request);
//   5. forecast_corrections_path(), approved_correction_multipliers(
//      request.use_approved_corrections, path);
//   6. approved_seasonal_demands_for_prediction(request);
//   7. build_prediction_response_with_events_scoped(request, drug master,
//      key, events, multipliers, seasonal demand, kAppVersion);
//   8. the prediction's rows, warnings and errors, the drug master's error
//      (when step 2 kept one) appended after its errors.
// Until then no order can be computed, and the commands say so.
CommandResult<PredictionForOrder> predict_for_order(const InventoryPredictionRequest&) {
  return command_error(ErrorCode::parse_failed, "在庫予測を実行できませんでした。");
}

}  // namespace tavrel
