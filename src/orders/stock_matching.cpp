/*
 * Matches a prediction row to stock lines and sums them into one quantity. StockIndex indexes a
 * snapshot's lines by normalised YJ code, claims code and name. match_stock tries those stages in
 * turn and hands the first non-empty set to aggregate_stock_matches. That function keeps the lines
 * whose normalised unit equals the row's and adds up their quantities and values.
 */
#include "orders/stock_matching.hpp"

#include <cmath>

#include "orders/normalizers.hpp"
#include "platform/text.hpp"

namespace tavrel {

namespace {

constexpr std::string_view kYjReason = "YJ/個別医薬品コードで現在庫を照合しました。";
constexpr std::string_view kReceiptReason = "レセ電コードで現在庫を照合しました。";
constexpr std::string_view kNameReason = "医薬品名で現在庫を照合しました。";
constexpr std::string_view kSomeLinesInOtherUnits = "同一コードのうち、単位が一致する現在庫行だけを差引に使いました。";
constexpr std::string_view kNoLineInRowUnit = "現在庫単位が予測単位と一致しないため、現在庫差引に使っていません。";

std::string code_key(const std::optional<std::string>& code) {
  return code ? normalize_code(trim_unicode(*code)) : std::string();
}

}  // namespace

std::string normalize_unit(std::string_view text) {
  text = trim_unicode(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    // White space is dropped anywhere in the unit, not only at its ends, so "m g" and "mg" compare
    // equal.
    if (is_unicode_white_space(c)) continue;
    if ((c >= U'Ａ' && c <= U'Ｚ') || (c >= U'ａ' && c <= U'ｚ') || (c >= U'０' && c <= U'９')) {
      // Subtracting the fixed offset maps the full-width form to ASCII: 'Ｔ' (U+FF34) becomes 'T'
      // (U+0054), then 't' below.
      out += static_cast<char>(c - 0xFEE0);
    } else if (c == U'\u3396') {
      out += "ml";
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  // Lower-casing runs after the mapping so full-width capitals end lower-case too; only ASCII
  // letters change.
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

StockIndex::StockIndex(std::span<const stock_import::StockItem> lines) : lines_(lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    by_yj_code_.add(code_key(lines[i].yj_code), i);
    by_receipt_code_.add(code_key(lines[i].receipt_code), i);
    by_name_.add(normalize_name(trim_unicode(lines[i].drug_name)), i);
  }
}

StockMatchAggregate match_stock(const InventoryPredictionRow& row, const StockIndex& stock) {
  auto aggregate = [&](const std::vector<std::size_t>& positions, std::string_view reason) {
    std::vector<const stock_import::StockItem*> matched;
    matched.reserve(positions.size());
    for (std::size_t i : positions) matched.push_back(&stock.lines()[i]);
    return aggregate_stock_matches(row, matched, reason);
  };

  std::vector<std::string> yj_codes;
  for (const auto& code : row.yj_codes) yj_codes.push_back(normalize_code(trim_unicode(code)));
  // Only the first stage that finds lines is used, and its reason text records which stage
  // matched.
  if (auto found = stock.by_yj_code().find(yj_codes); !found.empty()) return aggregate(found, kYjReason);
  if (auto found = stock.by_receipt_code().find(normalize_code(trim_unicode(row.drug_code))); !found.empty()) {
    return aggregate(found, kReceiptReason);
  }
  if (auto found = stock.by_name().find(normalize_name(trim_unicode(row.drug_name))); !found.empty()) {
    return aggregate(found, kNameReason);
  }
  StockMatchAggregate unmatched;
  unmatched.match_reason = std::string(kStockUnmatchedReason);
  return unmatched;
}

StockMatchAggregate match_stock(const InventoryPredictionRow& row, std::span<const stock_import::StockItem> lines) {
  return match_stock(row, StockIndex(lines));
}

StockMatchAggregate aggregate_stock_matches(const InventoryPredictionRow& row,
                                            std::span<const stock_import::StockItem* const> matched,
                                            std::string_view match_reason) {
  StockMatchAggregate out;
  out.match_reason = std::string(match_reason);
  // An empty match replaces the caller's reason with the unmatched one.
  if (matched.empty()) {
    out.match_reason = std::string(kStockUnmatchedReason);
    return out;
  }
  const std::string row_unit = normalize_unit(row.unit);
  std::vector<const stock_import::StockItem*> counted;
  for (const auto* line : matched) {
    // With row unit 錠 and lines of 30 錠 and 5 ｇ, only the 30 is counted and the some-lines warning
    // is added. A row without a unit counts every line, whatever its unit.
    if (row_unit.empty() || normalize_unit(line->stock_unit) == row_unit) counted.push_back(line);
  }
  if (counted.empty()) {
    // No line is in the row's unit: the quantity stays none and the first line's unit is reported
    // for display.
    out.current_stock_unit = matched.front()->stock_unit;
    out.warnings.emplace_back(kNoLineInRowUnit);
    return out;
  }
  double quantity = 0;
  double value = 0;
  // The stock value is given only when every counted line has one; a single missing value leaves
  // the total unset rather than understated.
  bool every_value = true;
  for (const auto* line : counted) {
    quantity += line->current_stock_quantity;
    if (line->stock_value) {
      value += *line->stock_value;
    } else {
      every_value = false;
    }
  }
  // Lines stored before the stock reader held numbers to a real file's range
  // may add up beyond the doubles: such a sum is no stock figure, and the row
  // goes on as unmatched stock.
  if (std::isfinite(quantity)) {
    out.current_stock_quantity = quantity;
    if (every_value && std::isfinite(value)) out.current_stock_value = value;
  }
  if (row_unit.empty()) {
    out.current_stock_unit = matched.front()->stock_unit;
  } else {
    // The row's own unit text is reported, not the lines', since only lines in that unit were
    // summed.
    out.current_stock_unit = row.unit;
    if (counted.size() < matched.size()) out.warnings.emplace_back(kSomeLinesInOtherUnits);
  }
  return out;
}

}  // namespace tavrel
