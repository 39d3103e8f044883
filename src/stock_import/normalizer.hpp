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
template <class V>
void visit_json_fields(V& v, StockItem& item) {
  v.required("drugName", item.drug_name);
  v.required("currentStockQuantity", item.current_stock_quantity);
  v.required("stockUnit", item.stock_unit);
  v.optional("yjCode", item.yj_code);
  v.optional("receiptCode", item.receipt_code);
  v.optional("dosageForm", item.dosage_form);
  v.optional("genericName", item.generic_name);
  v.optional("stockValue", item.stock_value);
  v.optional("supplier", item.supplier);
  v.optional("shelfLocation", item.shelf_location);
  v.optional("lastStockDate", item.last_stock_date);
  v.required("sourceRowNumber", item.source_row_number);
}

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
// parse_number held to what one stock line can hold; none beyond it, so the
// row is skipped (quantity) or the value left out.
std::optional<double> parse_stock_quantity(std::string_view text);
std::optional<double> parse_stock_value(std::string_view text);
// Trimmed, every "-" removed; none when nothing is left.
std::optional<std::string> optional_code(const std::optional<std::string>& text);
// A calendar date in "%Y-%m-%d", "%Y/%m/%d" or "%Y%m%d" written as
// "%Y-%m-%d"; any other text unchanged.
std::string normalize_stock_date(const std::string& text);

}  // namespace tavrel::stock_import
