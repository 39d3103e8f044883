// Folding stock lines that share a drug code and unit into one line.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "records/errors.hpp"
#include "stock_import/normalizer.hpp"

namespace tavrel::stock_import {

struct MergedStockItems {
  std::vector<StockItem> items;
  std::vector<SafeWarning> warnings;
};

// Lines keyed "yj:<code>" (else "receipt:<code>") with the same trimmed unit
// are added into the first line of their key; lines in another unit, lines
// without a code and lines whose sum would not be finite stay apart. Keyed
// lines come first in key order, then the others in input order.
MergedStockItems merge_duplicate_items(std::vector<StockItem> items);

// The first five names joined by " / ", then " ほか{n}件" for the rest.
std::string format_names(const std::set<std::string>& names);

}  // namespace tavrel::stock_import
