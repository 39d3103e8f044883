/*
 * Turns each inventory prediction row, together with the indexed stock snapshot and package
 * master, into one order row. build_row runs the steps in a fixed order: stock match, then the
 * quantity still to order, then the package candidates, then the selected package and its
 * whole-package count, and last the formula, reason and warning texts. build_order_recommendations
 * computes the shared lookups once and passes them to every row through Inputs. It adds up the
 * per-row Counters and copies them into the response summary.
 */
#include "orders/order_computation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "orders/drug_key.hpp"
#include "orders/normalizers.hpp"
#include "orders/package_candidates.hpp"
#include "orders/stock_matching.hpp"
#include "platform/clock.hpp"
#include "platform/text.hpp"

namespace tavrel {

namespace {

// Warning texts a row can collect. Each has a matching counter in Counters except kNoSalesCode,
// which is only a warning; the two package-master texts share one counter.
constexpr std::string_view kStockUnmatched = "現在庫が照合できないため、在庫予測量をそのまま発注候補にしています。";
constexpr std::string_view kNoPackageMaster = "HOTコードマスター未取込のため、包装単位換算を行っていません。";
constexpr std::string_view kNoCandidate = "HOTコードマスターで包装候補を照合できませんでした。";
constexpr std::string_view kUnitMismatch = "包装単位と予測単位が一致しないため、包装数の自動換算を行っていません。";
constexpr std::string_view kNoSalesCode = "販売包装単位コードがHOT候補にありません。";

// Totals for one computation, copied into the summary at the end; package_unmatched becomes
// hot_unmatched_count there.
struct Counters {
  std::uint64_t stock_unmatched = 0;
  std::uint64_t package_unmatched = 0;
  std::uint64_t unit_mismatch = 0;
};

// Everything a row needs that is the same for every row.
struct Inputs {
  const OrderRecommendationRequest& request;
  const StockIndex& stock;
  // Null when no package master was imported, which sends every row down the kNoPackageMaster
  // path.
  const PackageMasterIndex* master;
  // Drug key to the usual package key, consulted only when the request has no override for that
  // drug.
  const std::map<std::string, std::string>& usual_package_keys;
  const std::string& generated_at;
  std::string_view app_version;
};

// Always two decimal places for the formula and reason texts, whatever decimal places the CSV
// export is asked for.
std::string amount(double value) { return format_decimal(value, 2); }

// The quantities as the row's texts write them; without a matched stock the
// stock reads "未照合" and has no unit.
struct RowQuantityTexts {
  explicit RowQuantityTexts(const OrderRecommendationRow& row)
      : forecast(amount(row.forecast_quantity)),
        required(amount(row.required_quantity)),
        stock(row.current_stock_quantity ? amount(*row.current_stock_quantity) : "未照合"),
        stock_unit(row.current_stock_quantity ? row.unit : "") {}
  std::string forecast;
  std::string required;
  std::string stock;
  std::string stock_unit;
};

// Picks the override's package, else the usual package, else the first in
// the row's unit, else the first; marks it preferred on every copy.
std::optional<std::size_t> select_candidate(std::vector<OrderPackageCandidate>& candidates, const std::string& key,
                                            const Inputs& in) {
  // With no candidates, no package is selected; calculation_reason then reports that there is no
  // candidate.
  if (candidates.empty()) return std::nullopt;
  std::optional<std::string> target;
  // A per-request override takes priority over the saved usual package for the same drug key.
  if (auto it = in.request.selected_package_overrides.find(key); it != in.request.selected_package_overrides.end()) {
    target = it->second;
  } else if (auto usual = in.usual_package_keys.find(key); usual != in.usual_package_keys.end()) {
    target = usual->second;
  }
  std::optional<std::size_t> selected;
  if (target) {
    // A target key that is not among this row's candidates is ignored, and the fallback below
    // applies.
    auto it = std::ranges::find(candidates, *target, &OrderPackageCandidate::package_key);
    if (it != candidates.end()) selected = static_cast<std::size_t>(it - candidates.begin());
  }
  if (!selected) {
    auto it = std::ranges::find(candidates, true, &OrderPackageCandidate::unit_matches);
    // Falls back to index 0 even when no candidate matches the unit, so a unit-mismatched package
    // can still be selected and flagged by build_row.
    selected = it != candidates.end() ? static_cast<std::size_t>(it - candidates.begin()) : 0;
  }
  // Clears the flag on all other candidates, so exactly one candidate in a non-empty list is
  // preferred.
  for (std::size_t i = 0; i < candidates.size(); ++i) candidates[i].preferred = i == *selected;
  return selected;
}

// Picks one of three endings: no selected package, a selected package without a count (only the
// unit-mismatch case leaves it unset), or the rounded-up package count and order quantity.
std::string calculation_reason(const OrderRecommendationRow& row, const RowQuantityTexts& texts) {
  const std::string base = "在庫予測量" + texts.forecast + row.unit + "から現在庫" + texts.stock + texts.stock_unit +
                           "を差し引き、差引発注量を" + texts.required + row.unit + "としました。";
  if (!row.selected_package) return base + " HOT候補がないため、包装換算は行っていません。";
  if (!row.recommended_package_count || !row.recommended_order_quantity) {
    return base + " HOT候補「" + row.selected_package->label + "」は単位が一致しないため、包装換算は行っていません。";
  }
  return base + " HOTの包装単位「" + row.selected_package->label + "」で切り上げ、" +
         std::to_string(*row.recommended_package_count) + "包装・" + amount(*row.recommended_order_quantity) +
         row.unit + "を推奨します。";
}

// Example: forecast 30, matched stock 12 gives a required quantity of 18; a unit-matching package
// of 10 gives ceil(1.8) = 2 packages and 20 to order. With stock 40 the required quantity clamps
// to 0, and the row gets 0 packages and 0.0.
OrderRecommendationRow build_row(const InventoryPredictionRow& prediction, const Inputs& in, Counters& counters) {
  OrderRecommendationRow row;
  row.drug_key = drug_key(prediction);
  row.drug_code = prediction.drug_code;
  row.yj_codes = prediction.yj_codes;
  row.drug_name = prediction.drug_name;
  row.unit = prediction.unit;
  row.confidence = prediction.confidence;
  row.generated_at = in.generated_at;
  row.app_version = std::string(in.app_version);

  StockMatchAggregate stock = match_stock(prediction, in.stock);
  std::vector<std::string> warnings = std::move(stock.warnings);
  row.current_stock_quantity = stock.current_stock_quantity;
  row.current_stock_value = stock.current_stock_value;
  row.current_stock_unit = std::move(stock.current_stock_unit);
  row.match_reason = std::move(stock.match_reason);

  // The forecast is the prediction's minimum stock quantity, converted to double.
  row.forecast_quantity = static_cast<double>(prediction.minimum_stock_quantity);
  if (row.current_stock_quantity) {
    row.required_quantity = std::max(row.forecast_quantity - *row.current_stock_quantity, 0.0);
  } else {
    row.required_quantity = row.forecast_quantity;
    warnings.emplace_back(kStockUnmatched);
    ++counters.stock_unmatched;
  }

  // A missing master and a master with no candidates for this row add to the same counter.
  if (!in.master) {
    warnings.emplace_back(kNoPackageMaster);
    ++counters.package_unmatched;
  } else {
    row.package_candidates =
        package_candidates_for_prediction(prediction, hot_entries_for_prediction(prediction, *in.master));
    if (row.package_candidates.empty()) {
      warnings.emplace_back(kNoCandidate);
      ++counters.package_unmatched;
    }
  }

  // Runs even when the candidate list is empty; select_candidate then returns nothing and the row
  // keeps no package, count or sales code.
  if (auto selected = select_candidate(row.package_candidates, row.drug_key, in)) {
    const OrderPackageCandidate& package = row.package_candidates[*selected];
    row.selected_package = package;
    if (!package.unit_matches) {
      warnings.emplace_back(kUnitMismatch);
      ++counters.unit_mismatch;
    } else if (!(row.required_quantity > 0)) {
      row.recommended_package_count = 0;
      row.recommended_order_quantity = 0.0;
    } else {
      const std::uint64_t count = package_count_for(row.required_quantity, package.package_quantity);
      row.recommended_package_count = count;
      row.recommended_order_quantity = package.package_quantity * static_cast<double>(count);
    }
    // The sales code is copied even when the units do not match.
    row.sales_package_unit_code = package.sales_package_unit_code;
    if (!package.sales_package_unit_code) warnings.emplace_back(kNoSalesCode);
  }

  // Built only after selection, because calculation_reason reads the selected package and the
  // recommended count.
  const RowQuantityTexts texts(row);
  row.formula = texts.forecast + row.unit + " - " + texts.stock + texts.stock_unit + " = " + texts.required + row.unit;
  row.calculation_reason = calculation_reason(row, texts);
  // Duplicate texts collapse here, so each warning appears once however many times it was pushed.
  row.warning = join_row_warnings(std::move(warnings));
  return row;
}


}  // namespace

// Rebuilds the quantity texts from the row as it is now, so the row's selection and recommended
// fields must be updated before calling.
std::string calculation_reason(const OrderRecommendationRow& row) {
  return calculation_reason(row, RowQuantityTexts(row));
}

// Example: required 18 and package 10 give 2 packages; required exactly 20 gives 2, not 3. A zero
// package quantity gives +infinity and saturates to the maximum.
std::uint64_t package_count_for(double required, double package_quantity) {
  const double packages = std::ceil(required / package_quantity);
  // 2^64 is exact as a double; anything from there on (and NaN) saturates
  // before the conversion, which would otherwise be undefined.
  constexpr double beyond = 18446744073709551616.0;
  if (!(packages < beyond)) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(packages);
}

std::string join_row_warnings(std::vector<std::string> texts) {
  std::erase_if(texts, [](const std::string& text) { return is_blank(text); });
  // Sorting is needed because unique only removes adjacent repeats; the result is in byte order,
  // not in the order the warnings were pushed.
  std::ranges::sort(texts);
  texts.erase(std::ranges::unique(texts).begin(), texts.end());
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The separator goes only between entries, so an empty or all-blank list joins to an empty
    // string, which the caller uses to add no response warning.
    if (i) joined += " / ";
    joined += texts[i];
  }
  return joined;
}

// master stays empty when no package master is given, and Inputs then carries a null pointer.
OrderMatchIndexes::OrderMatchIndexes(const stock_import::StockSnapshot& stock, const HotCodeMaster* package_master)
    : stock(stock.items) {
  if (package_master) master.emplace(package_master->entries);
}

OrderRecommendationResponse build_order_recommendations(
    const OrderRecommendationRequest& request, std::span<const InventoryPredictionRow> prediction_rows,
    std::span<const InventoryWarning> prediction_warnings, std::span<const Error> prediction_errors,
    const stock_import::StockSnapshot& stock, const HotCodeMaster* package_master,
    std::span<const PreferredOrderPackage> usual_packages, std::string_view app_version) {
  // Looked up once per computation, so each row costs the same whatever the
  // size of the stock snapshot and the package master.
  const OrderMatchIndexes indexes(stock, package_master);
  return build_order_recommendations(request, prediction_rows, prediction_warnings, prediction_errors, indexes,
                                     usual_packages, app_version);
}

// Used directly when the indexes were built ahead; the other overload builds them and then calls
// this one.
OrderRecommendationResponse build_order_recommendations(
    const OrderRecommendationRequest& request, std::span<const InventoryPredictionRow> prediction_rows,
    std::span<const InventoryWarning> prediction_warnings, std::span<const Error> prediction_errors,
    const OrderMatchIndexes& indexes, std::span<const PreferredOrderPackage> usual_packages,
    std::string_view app_version) {
  // Taken once, so every row and the summary carry the same timestamp.
  const std::string generated_at = now_rfc3339();
  std::map<std::string, std::string> usual_package_keys;
  // With two usual packages for one drug key, the later one wins.
  for (const auto& usual : usual_packages) usual_package_keys.insert_or_assign(usual.drug_key, usual.package_key);

  OrderRecommendationResponse response;
  // Each prediction warning becomes a file_skipped warning; a missing count counts as 1.
  for (const auto& w : prediction_warnings) {
    response.warnings.push_back(
        SafeWarning{WarningCode::file_skipped, w.message, std::nullopt, std::nullopt, w.count.value_or(1)});
  }
  // Every prediction error becomes parse_failed, and any one of them makes the response
  // unsuccessful.
  for (const auto& e : prediction_errors) {
    response.errors.push_back(Error{ErrorCode::parse_failed, e.message, std::nullopt});
  }

  // The master pointer points into indexes, which must outlive this call.
  const Inputs inputs{
      .request = request,
      .stock = indexes.stock,
      .master = indexes.master ? &*indexes.master : nullptr,
      .usual_package_keys = usual_package_keys,
      .generated_at = generated_at,
      .app_version = app_version,
  };

  Counters counters;
  response.rows.reserve(prediction_rows.size());
  for (const auto& prediction : prediction_rows) {
    OrderRecommendationRow row = build_row(prediction, inputs, counters);
    // A row with warnings adds one response warning named after the drug, so warning_count adds
    // the prediction warnings to the number of rows that have warnings.
    if (!row.warning.empty()) {
      response.warnings.push_back(
          SafeWarning{WarningCode::file_skipped, row.warning, std::nullopt, std::nullopt, std::nullopt}
              .with_target_name(row.drug_name));
    }
    response.rows.push_back(std::move(row));
  }

  auto& s = response.summary;
  s.prediction_start_date = request.prediction.prediction_start_date;
  s.prediction_end_date = request.prediction.prediction_end_date;
  s.stock_snapshot_id = request.stock_snapshot_id;
  s.row_count = response.rows.size();
  // Example: 5 rows, 3 with a positive required quantity, give 3 rows to order and 2 at zero.
  s.order_required_count = static_cast<std::uint64_t>(
      std::ranges::count_if(response.rows, [](const auto& row) { return row.required_quantity > 0; }));
  s.zero_quantity_count = s.row_count - s.order_required_count;
  s.stock_unmatched_count = counters.stock_unmatched;
  s.hot_unmatched_count = counters.package_unmatched;
  s.unit_mismatch_count = counters.unit_mismatch;
  s.warning_count = response.warnings.size();
  s.error_count = response.errors.size();
  s.generated_at = generated_at;
  s.app_version = std::string(app_version);
  // Row warnings never affect success; only the prediction's errors do.
  response.success = response.errors.empty();
  return response;
}

}  // namespace tavrel
