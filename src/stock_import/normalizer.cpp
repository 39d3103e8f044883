/*
 * Converts parsed CSV rows into typed stock items using a column mapping. normalize_stock_rows
 * first checks that every required field has a column, then reads each row through get and the
 * parse helpers. It skips rows without a drug name, unit or usable quantity, and warns on negative
 * quantities and missing codes. The kept items are passed to merge_duplicate_items, whose items
 * and warnings complete the result. The free helpers trim cells, strip commas and code dashes,
 * bound numbers and rewrite dates.
 */
#include "stock_import/normalizer.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/numbers.hpp"
#include "platform/text.hpp"
#include "stock_import/duplicate_detector.hpp"
#include "stock_import/stock_numbers.hpp"

namespace tavrel::stock_import {

namespace {

// What one stock line of a pharmacy can hold, in its own unit and in yen. A
// line may be negative (stock counted short), never beyond these: far larger
// figures are damaged cells, and sums and amounts built on them overflow.
constexpr double kMaxStockQuantity = 1e9;
constexpr double kMaxStockValue = 1e12;

// Fills the first "{}" of the pattern with the row number.
std::string with_row_number(std::string_view pattern, std::uint64_t row) {
  std::string out(pattern);
  out.replace(out.find("{}"), 2, std::to_string(row));
  return out;
}

SafeWarning row_warning(std::string message, const std::string& drug_name) {
  return SafeWarning{WarningCode::file_skipped, std::move(message), std::nullopt, std::nullopt, std::nullopt}
      .with_target_name(drug_name);
}

// Up to `max_digits` ASCII digits (at least one), greedily.
std::optional<int> read_digits(std::string_view text, std::size_t& pos, std::size_t max_digits) {
  // The shown calls read at most four digits, so value stays far below the int limit.
  int value = 0;
  std::size_t count = 0;
  while (pos < text.size() && count < max_digits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos, ++count;
  }
  if (count == 0) return std::nullopt;
  return value;
}

// Reads year, month and day split by separator, each read greedily, and the text must end right
// after the day. date.ok() rejects a month or day outside the calendar. With an empty separator,
// an eight-digit text splits into four, two and two digits.
std::optional<std::chrono::year_month_day> match_date(std::string_view text, std::string_view separator) {
  std::size_t pos = 0;
  auto year = read_digits(text, pos, 4);
  if (!year || !text.substr(pos).starts_with(separator)) return std::nullopt;
  pos += separator.size();
  auto month = read_digits(text, pos, 2);
  if (!month || !text.substr(pos).starts_with(separator)) return std::nullopt;
  pos += separator.size();
  auto day = read_digits(text, pos, 2);
  if (!day || pos != text.size()) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                   std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return std::nullopt;
  return date;
}

}  // namespace

std::optional<std::string> get(const StockRow& row, const std::optional<std::string>& header) {
  if (!header) return std::nullopt;
  auto it = row.find(*header);
  if (it == row.end()) return std::nullopt;
  const auto t = trim_unicode(it->second);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Example: "1,234.5" becomes "1234.5" and reads as 1234.5.
std::optional<double> parse_number(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  for (char c : text) {
    if (c != ',') digits += c;
  }
  auto value = read_float_text(trim_unicode(digits));
  // The stored snapshot holds finite numbers only; "inf" or "1e999" is no quantity.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::optional<double> parse_stock_quantity(std::string_view text) {
  auto value = parse_number(text);
  if (!value || !is_finite_within(*value, -kMaxStockQuantity, kMaxStockQuantity)) return std::nullopt;
  return value;
}

std::optional<double> parse_stock_value(std::string_view text) {
  auto value = parse_number(text);
  if (!value || !is_finite_within(*value, -kMaxStockValue, kMaxStockValue)) return std::nullopt;
  return value;
}

// Example: "1234-5678" becomes "12345678", and a cell of dashes only becomes none.
std::optional<std::string> optional_code(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string code;
  for (char c : trim_unicode(*text)) {
    if (c != '-') code += c;
  }
  if (code.empty()) return std::nullopt;
  return code;
}

std::string normalize_stock_date(const std::string& text) {
  const std::string_view t = trim_unicode(text);
  // Separators are tried in this order, and the empty one matches digits written together. A
  // single-digit month or day is padded to two digits on output.
  for (std::string_view separator : {"-", "/", ""}) {
    if (auto date = match_date(t, separator)) {
      char out[16];
      std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(date->year()),
                    static_cast<unsigned>(date->month()), static_cast<unsigned>(date->day()));
      return out;
    }
  }
  // Text that matches no form is kept trimmed but otherwise as written.
  return std::string(t);
}

Result<NormalizedStockRows> normalize_stock_rows(const std::vector<StockRow>& rows, const StockColumnMapping& mapping) {
  // required_missing lists the labels of unmapped required fields, which are joined with " / "
  // into the failure message.
  if (auto missing = required_missing(mapping); !missing.empty()) {
    std::string labels;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (i) labels += " / ";
      labels += missing[i];
    }
    return fail(ErrorCode::parse_failed, "必須カラムが未設定です: " + labels);
  }
  NormalizedStockRows result;
  std::vector<StockItem> items;
  items.reserve(rows.size());
  for (std::size_t position = 0; position < rows.size(); ++position) {
    const StockRow& row = rows[position];
    const std::uint64_t n = position + 2;
    const std::string drug_name = get(row, mapping.drug_name).value_or(std::string());
    auto unit = get(row, mapping.stock_unit);
    auto quantity_cell = get(row, mapping.current_stock_quantity);
    std::optional<double> quantity = quantity_cell ? parse_stock_quantity(*quantity_cell) : std::nullopt;
    // A quantity that is blank, not a number or beyond ±1e9 skips the row, as does a blank name or
    // unit. For example, a quantity of "2e9" is dropped here.
    if (!quantity_cell || drug_name.empty() || !unit || !quantity) {
      result.warnings.push_back(
          row_warning(with_row_number("必須値が不足している行をスキップしました（CSV {} 行目）。", n), drug_name));
      continue;
    }
    // A negative quantity is kept; only a warning is added.
    if (*quantity < 0) {
      result.warnings.push_back(
          row_warning(with_row_number("現在庫数がマイナスの行があります（CSV {} 行目）。", n), drug_name));
    }
    StockItem item;
    item.yj_code = optional_code(get(row, mapping.yj_code));
    item.receipt_code = optional_code(get(row, mapping.receipt_code));
    // A line with no code is still kept, and merge_duplicate_items leaves it unmerged.
    if (!item.yj_code && !item.receipt_code) {
      result.warnings.push_back(row_warning(
          with_row_number("YJコードまたはレセプト電算コードが空の行があります（CSV {} 行目）。", n), drug_name));
    }
    item.drug_name = drug_name;
    item.current_stock_quantity = *quantity;
    item.stock_unit = std::move(*unit);
    item.dosage_form = get(row, mapping.dosage_form);
    item.generic_name = get(row, mapping.generic_name);
    // An unreadable or out-of-range value leaves stock_value empty rather than skipping the row.
    if (auto value = get(row, mapping.stock_value)) item.stock_value = parse_stock_value(*value);
    item.supplier = get(row, mapping.supplier);
    item.shelf_location = get(row, mapping.shelf_location);
    if (auto date = get(row, mapping.last_stock_date)) item.last_stock_date = normalize_stock_date(*date);
    item.source_row_number = n;
    items.push_back(std::move(item));
  }
  // Counted before merging, so this is the number of kept rows, not of the items returned.
  result.valid_row_count = items.size();
  auto merged = merge_duplicate_items(std::move(items));
  result.items = std::move(merged.items);
  for (auto& w : merged.warnings) result.warnings.push_back(std::move(w));
  return result;
}

}  // namespace tavrel::stock_import
