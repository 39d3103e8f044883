#include "orders/order_command.hpp"

#include <optional>

#include "records/app_data.hpp"
#include "package_master/hot_code_master.hpp"
#include "orders/order_computation.hpp"
#include "orders/preferred_packages.hpp"
#include "stock_import/snapshot.hpp"

namespace tavrel {

Result<OrderPackageSources> read_order_package_sources() {
  auto master_path = TRY(hot_code_master_path());
  OrderPackageSources sources;
  if (auto read = read_hot_code_master(master_path)) sources.master = std::move(*read);
  auto usual_path = TRY(preferred_order_packages_path());
  auto usual = TRY(read_preferred_order_packages(usual_path));
  sources.usual = std::move(usual);
  return sources;
}

Result<OrderRecommendationResponse> build_order_recommendation_response(
    const OrderRecommendationRequest& request, const PredictionStep& predict) {
  auto prediction = TRY(predict(request.prediction));

  auto stock_dir = TRY(stock_import::stock_snapshot_dir());
  // The id exactly as given: an empty or unknown one fails, with no fallback
  // to another snapshot. The store refuses an empty id as unsafe; for the
  // order it simply names no snapshot.
  if (request.stock_snapshot_id.empty()) {
    return fail(ErrorCode::file_not_found, "現在庫データが見つかりません。");
  }
  auto stock = TRY(stock_import::read_stock_snapshot(stock_dir, request.stock_snapshot_id));

  auto sources = TRY(read_order_package_sources());
  return build_order_recommendations(request, prediction.rows, prediction.warnings, prediction.errors, stock,
                                     sources.master ? &*sources.master : nullptr, sources.usual, kAppVersion);
}

Result<OrderRecommendationResponse> predict_order_recommendations(OrderRecommendationRequest request) {
  return build_order_recommendation_response(request);
}

}  // namespace tavrel
