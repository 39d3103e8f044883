// One order recommendation computed from scratch from the user's files: the
// prediction in memory, the chosen stock snapshot, the package master and
// the usual packages.
#pragma once

#include "app/errors.hpp"
#include "order_recommendation/order_records.hpp"
#include "order_recommendation/prediction_for_order.hpp"

namespace tavrel {

// Writes nothing. An unknown or empty stock snapshot id fails; a package
// master that is missing or unusable only means "not imported".
CommandResult<OrderRecommendationResponse> build_order_recommendation_response(
    const OrderRecommendationRequest& request, const PredictionStep& predict = predict_for_order);

CommandResult<OrderRecommendationResponse> predict_order_recommendations(OrderRecommendationRequest request);

}  // namespace tavrel
