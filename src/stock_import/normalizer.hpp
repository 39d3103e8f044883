// Stock rows to stock items: the mapped cells typed and cleaned, rows without
// a required value skipped, then duplicates merged.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/errors.hpp"
#include "stock_import/column_inference.hpp"
#include "stock_import/csv_sniffer.hpp"

namespace tavrel::stock_import {

struct StockItem {
  std::string drug_name;
  double current_stock_quantity = 0;
  std::string stock_unit;
  std::optional<std::string> yj_code;
  std::optional<std::string> receipt_code;
  std::optional<std::string> dosage_form;
  std::optional<std::string> generic_name;
  std::optional<double> stock_value;
  std::optional<std::string> supplier;
  std::optional<std::string> shelf_location;
  std::optional<std::string> last_stock_date;
  std::uint64_t source_row_number = 0;

  bool operator==(const StockItem&) const = default;
};
void write_json(JsonWriter& w, const StockItem& item);
}  // namespace tavrel::stock_import

namespace tavrel {
template <>
Result<stock_import::StockItem> read_json<stock_import::StockItem>(const Json& j);
}  // namespace tavrel

namespace tavrel::stock_import {

struct NormalizedStockRows {
  std::vector<StockItem> items;
  std::vector<SafeWarning> warnings;
  std::size_t valid_row_count = 0;
};

// Fails only when a required field has no column.
Result<NormalizedStockRows> normalize_stock_rows(const std::vector<StockRow>& rows, const StockColumnMapping& mapping);

// The row's trimmed cell under the header; none for no header, no cell or a
// blank cell.
std::optional<std::string> get(const StockRow& row, const std::optional<std::string>& header);
// Commas removed, trimmed, read as a finite decimal number; none otherwise.
std::optional<double> parse_number(std::string_view text);
// Trimmed, every "-" removed; none when nothing is left.
std::optional<std::string> optional_code(const std::optional<std::string>& text);
// A calendar date in "%Y-%m-%d", "%Y/%m/%d" or "%Y%m%d" written as
// "%Y-%m-%d"; any other text unchanged.
std::string normalize_stock_date(const std::string& text);

}  // namespace tavrel::stock_import
