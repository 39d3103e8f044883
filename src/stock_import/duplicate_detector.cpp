/*
 * Merges stock items that share a code key and a unit into one line, and reports what it merged or
 * left apart as warnings. merge_duplicate_items walks the items once, keeping the first line per
 * key in an ordered map and adding later quantities into it. Lines it cannot fold go to a separate
 * list. The map is emptied first and that list after it, and format_names turns the collected drug
 * names into the short text each warning carries.
 */
#include "stock_import/duplicate_detector.hpp"

#include <cmath>
#include <map>
#include <optional>

#include "platform/text.hpp"

namespace tavrel::stock_import {

namespace {

// Names listed in a warning before the rest are only counted.
constexpr std::size_t kShownNames = 5;

// A YJ code wins over a receipt code, and a blank code counts as none. The prefixes keep a YJ code
// apart from an equal receipt code.
std::optional<std::string> merge_key(const StockItem& item) {
  if (item.yj_code && !item.yj_code->empty()) return "yj:" + *item.yj_code;
  if (item.receipt_code && !item.receipt_code->empty()) return "receipt:" + *item.receipt_code;
  return std::nullopt;
}

void add_name(std::set<std::string>& names, const std::string& name) {
  const auto t = trim_unicode(name);
  if (!t.empty()) names.emplace(t);
}

SafeWarning merge_warning(std::string_view message, std::uint64_t count, const std::set<std::string>& names) {
  return SafeWarning{WarningCode::file_skipped, std::string(message), std::nullopt, std::nullopt, count}
      .with_target_name(format_names(names));
}

}  // namespace

MergedStockItems merge_duplicate_items(std::vector<StockItem> items) {
  std::map<std::string, StockItem> keyed;
  std::vector<StockItem> apart;
  std::set<std::string> merged_names, conflict_names;
  std::uint64_t merged_count = 0, conflict_count = 0;

  for (auto& item : items) {
    auto key = merge_key(item);
    if (!key) {
      apart.push_back(std::move(item));
      continue;
    }
    auto it = keyed.find(*key);
    if (it == keyed.end()) {
      keyed.emplace(std::move(*key), std::move(item));
      continue;
    }
    StockItem& first = it->second;
    // Example: two lines keyed yj:123 in the same unit, holding 10 and 5, become one line of 15 in
    // the first line's place, and merged_count becomes 1. The second line's other fields are
    // dropped.
    if (trim_unicode(first.stock_unit) == trim_unicode(item.stock_unit)) {
      const double sum = first.current_stock_quantity + item.current_stock_quantity;
      // A sum beyond the range of numbers could not be stored; keep the line.
      if (!std::isfinite(sum)) {
        apart.push_back(std::move(item));
        continue;
      }
      first.current_stock_quantity = sum;
      add_name(merged_names, first.drug_name);
      add_name(merged_names, item.drug_name);
      ++merged_count;
    } else {
      add_name(conflict_names, first.drug_name);
      add_name(conflict_names, item.drug_name);
      ++conflict_count;
      apart.push_back(std::move(item));
    }
  }

  MergedStockItems result;
  result.items.reserve(keyed.size() + apart.size());
  for (auto& [key, item] : keyed) result.items.push_back(std::move(item));
  for (auto& item : apart) result.items.push_back(std::move(item));
  if (merged_count > 0) {
    result.warnings.push_back(merge_warning("同一コード・同一単位の重複在庫行を統合しました。", merged_count, merged_names));
  }
  if (conflict_count > 0) {
    result.warnings.push_back(merge_warning(
        "同一コードで単位が異なる在庫行があります。自動統合せず別行として保持しました。", conflict_count, conflict_names));
  }
  return result;
}

// Seven names give the first five in set order joined by " / " followed by " ほか2件". Five or fewer
// names get no suffix, and an empty set gives an empty string.
std::string format_names(const std::set<std::string>& names) {
  std::string joined;
  std::size_t shown = 0;
  for (const auto& name : names) {
    if (shown == kShownNames) break;
    if (shown) joined += " / ";
    joined += name;
    ++shown;
  }
  if (names.size() > kShownNames) {
    joined += " ほか" + std::to_string(names.size() - kShownNames) + "件";
  }
  return joined;
}

}  // namespace tavrel::stock_import
