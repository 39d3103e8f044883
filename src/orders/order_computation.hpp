// The order recommendation: the rows of one inventory prediction and the
// current stock become order lines in whole purchasable packages, with the
// explanation the pharmacist reads. Reads and writes no file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "package_master/hot_code_master.hpp"
#include "records/inventory_errors.hpp"
#include "prediction/prediction_records.hpp"
#include "orders/order_records.hpp"
#include "orders/package_candidates.hpp"
#include "orders/stock_matching.hpp"
#include "stock_import/snapshot.hpp"

namespace tavrel {

// The stock snapshot and the package master (null when none has been
// imported) indexed for matching, once for all rows; they must outlive it.
// Building it takes a while with a full package master: it can be done ahead,
// beside other work.
struct OrderMatchIndexes {
  OrderMatchIndexes(const stock_import::StockSnapshot& stock, const HotCodeMaster* package_master);

  StockIndex stock;
  std::optional<PackageMasterIndex> master;
};

// One order row per prediction row, in prediction order. `package_master` is
// null when no package master has been imported. Cannot fail: what cannot be
// matched is said in the row's warning and counted in the summary, and the
// prediction's errors make the response unsuccessful.
OrderRecommendationResponse build_order_recommendations(
    const OrderRecommendationRequest& request, std::span<const InventoryPredictionRow> prediction_rows,
    std::span<const InventoryWarning> prediction_warnings, std::span<const Error> prediction_errors,
    const stock_import::StockSnapshot& stock, const HotCodeMaster* package_master,
    std::span<const PreferredOrderPackage> usual_packages, std::string_view app_version);
// The same over indexes built before.
OrderRecommendationResponse build_order_recommendations(
    const OrderRecommendationRequest& request, std::span<const InventoryPredictionRow> prediction_rows,
    std::span<const InventoryWarning> prediction_warnings, std::span<const Error> prediction_errors,
    const OrderMatchIndexes& indexes, std::span<const PreferredOrderPackage> usual_packages,
    std::string_view app_version);

// Whole packages that hold `required` (above 0): rounded up, and the
// largest count when the quotient lies beyond the unsigned 64-bit range.
std::uint64_t package_count_for(double required, double package_quantity);

// The explanation sentence of a row from its quantities and its selected
// package: the subtraction, then the package count it leads to (or why there
// is none). Written again when a package is chosen for a saved row.
std::string calculation_reason(const OrderRecommendationRow& row);

// The join of a row's warning texts: blank ones dropped, the rest sorted by
// bytes, repeats dropped, joined with " / ".
std::string join_row_warnings(std::vector<std::string> texts);

}  // namespace tavrel
