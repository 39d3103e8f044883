// Hand-built prediction rows, stock lines and package master entries for the
// order recommendation tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "package_master/hot_code_master.hpp"
#include "prediction/prediction_records.hpp"
#include "stock_import/normalizer.hpp"

namespace tavrel::testing {

// Builds a prediction row with only the fields the order tests read: codes, name, unit and minimum
// stock, which defaults to zero. Confidence is always set to medium, so a test that needs another
// level must change it on the returned row.
inline InventoryPredictionRow prediction_row(std::string drug_code, std::vector<std::string> yj_codes,
                                             std::string drug_name, std::string unit,
                                             std::uint64_t minimum_stock = 0) {
  InventoryPredictionRow row;
  row.drug_code = std::move(drug_code);
  row.yj_codes = std::move(yj_codes);
  row.drug_name = std::move(drug_name);
  row.unit = std::move(unit);
  row.minimum_stock_quantity = minimum_stock;
  row.confidence = Confidence::medium;
  return row;
}

// One stock line as a test writes it. Optional fields that are left out reach the StockItem as
// absent values, not as empty texts or zero.
struct StockLine {
  std::string name{};
  double quantity = 0;
  std::string unit{};
  std::optional<std::string> yj_code{};
  std::optional<std::string> receipt_code{};
  std::optional<double> value{};
};

// A plain field-by-field copy, so the item holds exactly what the test wrote, with no trimming or
// unit conversion.
inline stock_import::StockItem stock_item(const StockLine& line) {
  stock_import::StockItem item;
  item.drug_name = line.name;
  item.current_stock_quantity = line.quantity;
  item.stock_unit = line.unit;
  item.yj_code = line.yj_code;
  item.receipt_code = line.receipt_code;
  item.stock_value = line.value;
  return item;
}

inline std::vector<stock_import::StockItem> stock_items(const std::vector<StockLine>& lines) {
  std::vector<stock_import::StockItem> items;
  for (const auto& line : lines) items.push_back(stock_item(line));
  return items;
}

// A package master entry; the quantities are texts as in the master.
struct Package {
  // These defaults let a test give only the fields it cares about. The expected hot: keys in the
  // candidate tests are built from this default code and the PTP form.
  std::string hot13 = "1234567010101";
  std::string individual_code{};
  std::vector<std::string> receipt_codes{};
  std::string announced_name{};
  std::string brand_name{};
  std::string receipt_drug_name{};
  std::string form = "PTP";
  std::string unit_quantity{};
  std::string unit_unit{};
  std::string total_quantity{};
  std::string total_unit{};
  std::string sales_code{};
};

// Copies each text unchanged, so spaces and full-width characters in a test reach the code under
// test as written.
inline HotCodeEntry hot_entry(const Package& p) {
  HotCodeEntry e;
  e.hot13 = p.hot13;
  e.individual_drug_code = p.individual_code;
  e.receipt_codes = p.receipt_codes;
  e.announced_name = p.announced_name;
  e.brand_name = p.brand_name;
  e.receipt_drug_name = p.receipt_drug_name;
  e.package_form = p.form;
  e.package_unit_quantity = p.unit_quantity;
  e.package_unit_unit = p.unit_unit;
  e.package_total_quantity = p.total_quantity;
  e.package_total_unit = p.total_unit;
  e.sales_package_unit_code = p.sales_code;
  return e;
}

// Keeps the input order. The candidate tests rely on this where the earlier entry of a repeated
// sales code wins.
inline std::vector<HotCodeEntry> hot_entries(const std::vector<Package>& packages) {
  std::vector<HotCodeEntry> entries;
  for (const auto& p : packages) entries.push_back(hot_entry(p));
  return entries;
}

}  // namespace tavrel::testing
