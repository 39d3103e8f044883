/*
 * Turns a prediction row into the packages it can be ordered in. PackageMasterIndex indexes master
 * entries once by normalised individual drug code, claims code and name.
 * hot_entries_for_prediction looks a row up through those stages and returns pointers into the
 * master's entries. package_candidates_for_prediction converts each entry with
 * candidate_from_entry, drops unusable entries and duplicate keys, and sorts what is left. The
 * pointers and the index both refer to the caller's entries, which must stay alive while they are
 * used.
 */
#include "orders/package_candidates.hpp"

#include <algorithm>
#include <compare>
#include <map>

#include "orders/normalizers.hpp"
#include "orders/stock_matching.hpp"
#include "platform/text.hpp"

namespace tavrel {

namespace {

// Blank or white-space-only text gives none, so a blank unit column counts as missing when the
// package quantity is chosen below.
std::optional<std::string> trimmed_or_none(std::string_view text) {
  text = trim_unicode(text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::string name_key(std::string_view name) { return normalize_name(trim_unicode(name)); }

// A quantity that reads but no real package holds (a master imported before
// such rows were refused may still have one) makes the entry unusable: the
// orders and amounts built on it would overflow or divide by nothing.
bool out_of_range(const std::optional<double>& quantity) {
  // A quantity that did not parse passes here; only a parsed value outside the usable range
  // rejects the entry.
  return quantity && !is_usable_package_quantity(*quantity);
}

std::optional<OrderPackageCandidate> candidate_from_entry(const HotCodeEntry& entry, const std::string& row_unit) {
  OrderPackageCandidate c;
  c.package_unit_quantity = parse_quantity(entry.package_unit_quantity);
  c.package_unit_unit = trimmed_or_none(entry.package_unit_unit);
  c.package_total_quantity = parse_quantity(entry.package_total_quantity);
  c.package_total_unit = trimmed_or_none(entry.package_total_unit);
  if (out_of_range(c.package_unit_quantity) || out_of_range(c.package_total_quantity)) return std::nullopt;

  // When both are complete, the total quantity wins over the unit quantity: an entry with unit 10錠
  // and total 100錠 gets package_quantity 100 and unit 錠. A quantity without its unit does not
  // count.
  if (c.package_total_quantity && c.package_total_unit) {
    c.package_quantity = *c.package_total_quantity;
    c.package_unit = *c.package_total_unit;
  } else if (c.package_unit_quantity && c.package_unit_unit) {
    c.package_quantity = *c.package_unit_quantity;
    c.package_unit = *c.package_unit_unit;
  } else {
    return std::nullopt;
  }
  // Also rejects zero, negatives and NaN, since every comparison with NaN is false.
  if (!(c.package_quantity > 0)) return std::nullopt;

  c.package_form = std::string(trim_unicode(entry.package_form));
  c.sales_package_unit_code = trimmed_or_none(entry.sales_package_unit_code);
  c.hot13 = entry.hot13;
  c.individual_drug_code = entry.individual_drug_code;
  c.receipt_codes = entry.receipt_codes;

  // Entries sharing a sales package unit code collapse into one candidate. Without a code, the key
  // combines hot13, the quantity to four decimals, the normalised unit and the normalised form.
  if (c.sales_package_unit_code) {
    c.package_key = "sales:" + *c.sales_package_unit_code;
  } else {
    c.package_key = "hot:" + std::string(trim_unicode(entry.hot13)) + ":" + format_decimal(c.package_quantity, 4) +
                    ":" + normalize_unit(c.package_unit) + ":" + normalize_name(c.package_form);
  }

  // The label puts the form first, then the unit part and the total part, each shown only when its
  // quantity and unit are both present, all joined by " / ".
  std::vector<std::string> parts;
  if (!c.package_form.empty()) parts.push_back(c.package_form);
  if (c.package_unit_quantity && c.package_unit_unit) {
    parts.push_back("包装単位 " + format_decimal(*c.package_unit_quantity, 2) + *c.package_unit_unit);
  }
  if (c.package_total_quantity && c.package_total_unit) {
    parts.push_back("包装総量 " + format_decimal(*c.package_total_quantity, 2) + *c.package_total_unit);
  }
  if (parts.empty()) {
    c.label = format_decimal(c.package_quantity, 2) + c.package_unit;
  } else {
    for (std::size_t i = 0; i < parts.size(); ++i) c.label += (i ? " / " : "") + parts[i];
  }

  // A row without a unit matches no candidate, so all of them then sort by size alone.
  c.unit_matches = !row_unit.empty() && row_unit == normalize_unit(c.package_unit);
  c.preferred = false;
  return c;
}

}  // namespace

PackageMasterIndex::PackageMasterIndex(std::span<const HotCodeEntry> entries) : entries_(entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    by_individual_code_.add(normalize_code(trim_unicode(e.individual_drug_code)), i);
    for (const auto& code : e.receipt_codes) by_receipt_code_.add(normalize_code(trim_unicode(code)), i);
    by_name_.add(name_key(e.announced_name), i);
    by_name_.add(name_key(e.brand_name), i);
    by_name_.add(name_key(e.receipt_drug_name), i);
  }
}

std::vector<const HotCodeEntry*> hot_entries_for_prediction(const InventoryPredictionRow& row,
                                                            const PackageMasterIndex& master) {
  auto entries_at = [&](const std::vector<std::size_t>& positions) {
    std::vector<const HotCodeEntry*> out;
    out.reserve(positions.size());
    for (std::size_t i : positions) out.push_back(&master.entries()[i]);
    return out;
  };
  std::vector<std::string> yj_codes;
  for (const auto& code : row.yj_codes) yj_codes.push_back(normalize_code(trim_unicode(code)));
  // The claims code and then the name are tried only when every earlier stage found nothing, so
  // matches from different stages are never mixed.
  if (auto found = master.by_individual_code().find(yj_codes); !found.empty()) return entries_at(found);
  if (auto found = master.by_receipt_code().find(normalize_code(trim_unicode(row.drug_code))); !found.empty()) {
    return entries_at(found);
  }
  return entries_at(master.by_name().find(name_key(row.drug_name)));
}

std::vector<const HotCodeEntry*> hot_entries_for_prediction(const InventoryPredictionRow& row,
                                                            std::span<const HotCodeEntry> entries) {
  // The temporary index is rebuilt on every call. The returned pointers stay valid because they
  // point into entries, not into the index.
  return hot_entries_for_prediction(row, PackageMasterIndex(entries));
}

std::vector<OrderPackageCandidate> package_candidates_for_prediction(const InventoryPredictionRow& row,
                                                                     std::span<const HotCodeEntry* const> entries) {
  const std::string row_unit = normalize_unit(row.unit);
  // std::string orders as unsigned bytes, so the map holds the keys in byte order.
  std::map<std::string, OrderPackageCandidate> by_key;
  for (const auto* entry : entries) {
    auto candidate = candidate_from_entry(*entry, row_unit);
    // try_emplace keeps the first candidate of each key, so with entries in master order the
    // earliest master row wins.
    if (candidate) by_key.try_emplace(candidate->package_key, std::move(*candidate));
  }
  std::vector<OrderPackageCandidate> out;
  out.reserve(by_key.size());
  for (auto& [key, candidate] : by_key) out.push_back(std::move(candidate));
  // With row unit 錠, candidates 500錠, 100錠 and 1箱 come out as 100錠, 500錠, 1箱. Equal quantities
  // fall back to the key, so the result does not depend on the master's order.
  std::ranges::stable_sort(out, [](const OrderPackageCandidate& a, const OrderPackageCandidate& b) {
    if (a.unit_matches != b.unit_matches) return a.unit_matches;
    if (auto order = std::strong_order(a.package_quantity, b.package_quantity); order != 0) return order < 0;
    return a.package_key < b.package_key;
  });
  return out;
}

}  // namespace tavrel
