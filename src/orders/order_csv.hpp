// The order list as a spreadsheet file: 14 columns, one line per order row,
// quantities through the decimal formatter. Shared with the weekly cockpit's
// export of approved orders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "records/errors.hpp"
#include "orders/order_records.hpp"
#include "orders/prediction_for_order.hpp"

namespace tavrel {

// The whole file: the byte-order mark when asked, the header line, one line
// per row, every line ending in LF.
std::string order_recommendation_csv_text(std::span<const OrderRecommendationRow> rows, bool csv_with_bom,
                                          std::uint8_t decimal_places);

// Writes a new file "tavrel_order_recommendation_<local minute>.csv" (or a
// numbered variant) into an existing folder; never replaces a file.
Result<std::filesystem::path> write_order_recommendation_csv(const std::filesystem::path& output_dir,
                                                                    std::span<const OrderRecommendationRow> rows,
                                                                    bool csv_with_bom, std::uint8_t decimal_places);

// Recomputes the order recommendation from the request (nothing is taken
// from the screen) and writes all its rows.
Result<OrderRecommendationExportResult> export_order_recommendation_csv_using(
    const OrderRecommendationExportRequest& request, const PredictionStep& predict);
Result<OrderRecommendationExportResult> export_order_recommendation_csv(
    OrderRecommendationExportRequest request);

}  // namespace tavrel
