// Finding a prediction row's drug among the lines of the current stock
// snapshot, and turning the matched lines into one stock quantity in the
// row's unit.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "prediction/prediction_records.hpp"
#include "orders/match_index.hpp"
#include "stock_import/normalizer.hpp"

namespace tavrel {

// Units compared as written by people: white space dropped, full-width
// Latin letters and digits made ASCII, the square "ml" sign spelt out, ASCII
// letters lower-cased. There is no table of names: 錠 and TAB stay apart.
std::string normalize_unit(std::string_view text);

inline constexpr std::string_view kStockUnmatchedReason = "現在庫未照合";

struct StockMatchAggregate {
  std::optional<double> current_stock_quantity{};  // none: nothing usable matched
  std::optional<double> current_stock_value{};
  std::optional<std::string> current_stock_unit{};
  std::string match_reason{};
  std::vector<std::string> warnings{};  // the start of the order row's warnings

  bool operator==(const StockMatchAggregate&) const = default;
};

// The lines of one snapshot by normalised YJ code, claims code and name.
// The index refers to the lines; they must outlive it.
class StockIndex {
 public:
  explicit StockIndex(std::span<const stock_import::StockItem> lines);

  std::span<const stock_import::StockItem> lines() const { return lines_; }
  const MatchIndex& by_yj_code() const { return by_yj_code_; }
  const MatchIndex& by_receipt_code() const { return by_receipt_code_; }
  const MatchIndex& by_name() const { return by_name_; }

 private:
  std::span<const stock_import::StockItem> lines_;
  MatchIndex by_yj_code_, by_receipt_code_, by_name_;
};

// The first stage that finds lines (YJ code, claims code, name) gives them,
// in snapshot order, to the aggregation; no stage finding any gives the
// "unmatched" aggregate.
StockMatchAggregate match_stock(const InventoryPredictionRow& row, const StockIndex& stock);
StockMatchAggregate match_stock(const InventoryPredictionRow& row, std::span<const stock_import::StockItem> lines);

// Sums the matched lines (at least one) that are in the row's unit, or all of
// them when the row has no unit.
StockMatchAggregate aggregate_stock_matches(const InventoryPredictionRow& row,
                                            std::span<const stock_import::StockItem* const> matched,
                                            std::string_view match_reason);

}  // namespace tavrel
