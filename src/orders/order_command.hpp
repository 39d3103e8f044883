// One order recommendation computed from scratch from the user's files: the
// prediction in memory, the chosen stock snapshot, the package master and
// the usual packages.
#pragma once

#include <optional>
#include <vector>

#include "records/errors.hpp"
#include "package_master/hot_code_master.hpp"
#include "orders/preferred_packages.hpp"
#include "orders/order_records.hpp"
#include "orders/prediction_for_order.hpp"

namespace tavrel {

// What an order takes besides the prediction and the stock: the package
// master (none when it is missing or does not read) and the usual packages.
struct OrderPackageSources {
  std::optional<HotCodeMaster> master;
  std::vector<PreferredOrderPackage> usual;
};
Result<OrderPackageSources> read_order_package_sources();

// Writes nothing. An unknown or empty stock snapshot id fails; a package
// master that is missing or unusable only means "not imported".
Result<OrderRecommendationResponse> build_order_recommendation_response(
    const OrderRecommendationRequest& request, const PredictionStep& predict = predict_for_order);

Result<OrderRecommendationResponse> predict_order_recommendations(OrderRecommendationRequest request);

}  // namespace tavrel
