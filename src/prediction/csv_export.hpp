// The prediction CSV: one line per drug row, written new into a folder the
// user picked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "records/inventory_errors.hpp"
#include "prediction/prediction_records.hpp"

namespace tavrel {

// Fixed-point text with exactly `places` digits after the point (none and no
// point for 0), from the exact value of the double, halves to the even digit.
std::string format_fixed_decimal(double value, std::uint8_t places);

// The CSV's text form of a basis: the 30-day buffer is written with an
// underscore after "recent", unlike its JSON name.
std::string_view csv_minimum_stock_basis(MinimumStockBasis basis);

// The whole file in memory: optional byte-order mark, header, one line per row.
std::string build_inventory_prediction_csv(std::span<const InventoryPredictionRow> rows, bool with_bom,
                                           std::uint8_t decimal_places);

// Writes "tavrel_inventory_prediction_<local stamp>.csv" (or the first free
// "_01".."_99" name) into an existing folder and answers its path. A failed
// write leaves no file behind.
Result<std::filesystem::path> write_inventory_prediction_csv(const std::filesystem::path& output_dir,
                                                                      std::span<const InventoryPredictionRow> rows,
                                                                      bool with_bom, std::uint8_t decimal_places);

}  // namespace tavrel
