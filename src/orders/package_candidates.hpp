// A drug's purchasable packages: its entries in the package master, each
// turned into a candidate with a stable key, a label and whether its unit is
// the prediction's unit, without duplicates and in a fixed order.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "package_master/hot_code_master.hpp"
#include "package_master/package_quantity.hpp"
#include "prediction/prediction_records.hpp"
#include "orders/match_index.hpp"
#include "orders/order_package.hpp"

namespace tavrel {

// The entries of one package master by normalised individual drug code,
// claims code and name. The index refers to the entries; they must outlive it.
class PackageMasterIndex {
 public:
  explicit PackageMasterIndex(std::span<const HotCodeEntry> entries);

  std::span<const HotCodeEntry> entries() const { return entries_; }
  const MatchIndex& by_individual_code() const { return by_individual_code_; }
  const MatchIndex& by_receipt_code() const { return by_receipt_code_; }
  const MatchIndex& by_name() const { return by_name_; }

 private:
  std::span<const HotCodeEntry> entries_;
  MatchIndex by_individual_code_, by_receipt_code_, by_name_;
};

// The first stage that finds entries (YJ code, claims code, name) gives
// them, in master order.
std::vector<const HotCodeEntry*> hot_entries_for_prediction(const InventoryPredictionRow& row,
                                                            const PackageMasterIndex& master);
std::vector<const HotCodeEntry*> hot_entries_for_prediction(const InventoryPredictionRow& row,
                                                            std::span<const HotCodeEntry> entries);

// One candidate per usable entry, the first entry of a package key kept,
// ordered: unit-matching first, then smaller packages, then by key.
std::vector<OrderPackageCandidate> package_candidates_for_prediction(const InventoryPredictionRow& row,
                                                                     std::span<const HotCodeEntry* const> entries);

}  // namespace tavrel
