/*
 * Drives the order-recommendation computation through table-driven cases covering drug-key
 * derivation, package-count rounding, warning joining, per-row quantities and texts, package
 * selection, response-level problems and counts, and the JSON layout. Most tests fill an Inputs
 * bundle and hand it to compute. compute turns the fixture stock lines and the optional package
 * list into a stock snapshot and an optional HOT master. It then calls build_order_recommendations
 * with the fixed app version "1.2.3", so expectations can compare that version verbatim. The
 * k-constants hold the exact warning texts that rows should carry, and cases combine them with the
 * " / " separator.
 */
#include <gtest/gtest.h>

#include <limits>

#include "orders/order_fixtures.hpp"
#include "orders/drug_key.hpp"
#include "orders/order_computation.hpp"

namespace tavrel {
namespace {

using testing::hot_entries;
using testing::Package;
using testing::prediction_row;
using testing::stock_items;
using testing::StockLine;

// Row warnings are compared with these texts byte for byte. After joining, their order follows the
// byte order of the texts, not the order they are declared in, so kNoMaster comes before
// kStockUnmatched.
constexpr const char* kStockUnmatched = "現在庫が照合できないため、在庫予測量をそのまま発注候補にしています。";
constexpr const char* kNoMaster = "HOTコードマスター未取込のため、包装単位換算を行っていません。";
constexpr const char* kNoCandidate = "HOTコードマスターで包装候補を照合できませんでした。";
constexpr const char* kUnitMismatch = "包装単位と予測単位が一致しないため、包装数の自動換算を行っていません。";
constexpr const char* kNoSalesCode = "販売包装単位コードがHOT候補にありません。";

// A default-constructed Inputs means an empty request, no rows, no prediction problems, no stock
// and no usual packages. master is optional: nullopt means no master was imported, while an empty
// vector would mean an imported master with no entries.
struct Inputs {
  OrderRecommendationRequest request;
  std::vector<InventoryPredictionRow> rows;
  std::vector<InventoryWarning> warnings;
  std::vector<Error> errors;
  std::vector<StockLine> stock;
  std::optional<std::vector<Package>> master;
  std::vector<PreferredOrderPackage> usual;
};

// A null master pointer is what selects the "master not imported" path (kNoMaster) rather than the
// "no candidate" path (kNoCandidate). The local optional must outlive the call because only its
// address is passed.
OrderRecommendationResponse compute(const Inputs& in) {
  stock_import::StockSnapshot snapshot;
  snapshot.items = stock_items(in.stock);
  std::optional<HotCodeMaster> master;
  if (in.master) {
    master.emplace();
    master->entries = hot_entries(*in.master);
  }
  return build_order_recommendations(in.request, in.rows, in.warnings, in.errors, snapshot,
                                     master ? &*master : nullptr, in.usual, "1.2.3");
}

// Pairs a drug key such as "yj:YJ1" with a package key such as "sales:B", the same forms the rows
// and candidates use.
PreferredOrderPackage usual(std::string drug_key, std::string package_key) {
  PreferredOrderPackage p;
  p.drug_key = std::move(drug_key);
  p.package_key = std::move(package_key);
  return p;
}

// drug_key takes the first YJ code that is still non-empty after trimming and hyphen removal, then
// the receipt code, then the name with its spaces removed. The prefix records which source won.
// For example, " 62-0 " with YJ codes "－－" and "-" gives "receipt:620", because both YJ codes
// normalise to nothing. Letter case is never changed, and a name made only of blanks still yields
// "name:".
TEST(DrugKey, FirstUsableFormWins) {
  struct Case {
    const char* label;
    InventoryPredictionRow row;
    const char* expected;
  };
  const Case cases[] = {
      {"first YJ code blank", prediction_row("620", {" ", "1124017F1037"}, "n", "錠"), "yj:1124017F1037"},
      {"YJ code trimmed and normalised", prediction_row("620", {" 1124-017F "}, "n", "錠"), "yj:1124017F"},
      {"YJ code with nothing left falls through", prediction_row(" 62-0 ", {"－－", "-"}, "n", "錠"), "receipt:620"},
      {"claims code with nothing left falls through", prediction_row("ー", {}, "アムロジピン 錠 5mg", "錠"),
       "name:アムロジピン錠5mg"},
      {"blank name", prediction_row(" ", {}, "\u3000", "錠"), "name:"},
      {"case kept", prediction_row("", {"abC"}, "", ""), "yj:abC"},
  };
  for (const auto& c : cases) EXPECT_EQ(drug_key(c.row), c.expected) << c.label;
}

// package_count_for divides the required amount by the package size and rounds up. An exact
// multiple takes no extra package, and any positive amount takes at least one: 1e-300 / 100 gives
// 1. Quotients at or above 2^64, such as 2e300 or 18446744073709551615.0 (which is 2^64 as a
// double), saturate to the uint64 maximum instead of overflowing.
TEST(PackageCount, RoundsUpAndSaturates) {
  struct Case {
    double required;
    double package;
    std::uint64_t expected;
  };
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {7, 100, 1},
      {100, 100, 1},   // an exact multiple takes no extra package
      {200, 100, 2},
      {201, 100, 3},
      {250, 100, 3},
      {1e-300, 100, 1},
      {0.3, 0.1, 3},   // 2.9999999999999996 rounds up to 3
      {0.7, 0.1, 7},   // 6.999999999999999 rounds up to 7
      {18446744073709549568.0, 1, 18446744073709549568u},  // the largest double below 2^64
      {18446744073709551615.0, 1, max},                    // rounds to 2^64 as a double
      {1e300, 0.5, max},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(package_count_for(c.required, c.package), c.expected) << c.required << " / " << c.package;
  }
}

// Blank and whitespace-only entries are dropped and repeats are kept once. The rest are sorted by
// raw bytes and joined with " / ". Entries are not trimmed, so " b" sorts before "a " because a
// space byte is lower than 'a'. An empty list joins to an empty string.
TEST(JoinRowWarnings, SortsByBytesDropsBlanksAndRepeats) {
  EXPECT_EQ(join_row_warnings({kStockUnmatched, kNoMaster, " ", "", kStockUnmatched}),
            std::string(kNoMaster) + " / " + kStockUnmatched);
  EXPECT_EQ(join_row_warnings({" b", "a "}), " b / a ");
  EXPECT_EQ(join_row_warnings({}), "");
}

// Each case feeds one YJ1 row in 錠 and checks required = forecast − stock, clamped at zero, then
// the package rounding and the formula and reason texts. Worked example: a forecast of 250 with no
// stock match requires 250, which with 100-unit packages gives 3 packages and 300 ordered. Stock
// of 3.456 is printed as 3.46 and the remainder as 8.54, while required_quantity keeps the
// unrounded 12 − 3.456.
TEST(OrderRows, QuantitiesPackagesAndTexts) {
  // This package matches YJ1, shares the row's unit and has a sales code, so it is selected
  // without adding a warning.
  const Package p100{.individual_code = "YJ1", .total_quantity = "100", .total_unit = "錠", .sales_code = "S100"};
  struct Case {
    const char* label;
    std::uint64_t forecast;
    std::vector<StockLine> stock;
    std::optional<std::vector<Package>> master;
    double required;
    std::optional<std::uint64_t> count;
    std::optional<double> order;
    const char* formula;
    const char* reason;
    std::string warning;
  };
  // When stock exceeds the forecast, the requirement clamps to 0 and 0 packages are ordered rather
  // than a negative amount. No master, no matching candidate, or only a candidate in another unit
  // leaves the count and order empty. A candidate without a sales code still converts, but warns
  // with kNoSalesCode.
  const Case cases[] = {
      {"stock above forecast", 12, {{.quantity = 15, .unit = "錠", .yj_code = "YJ1"}}, std::vector{p100}, 0, 0, 0,
       "12錠 - 15錠 = 0錠",
       "在庫予測量12錠から現在庫15錠を差し引き、差引発注量を0錠としました。 HOTの包装単位「PTP / 包装総量 "
       "100錠」で切り上げ、0包装・0錠を推奨します。",
       ""},
      {"one package", 10, {{.quantity = 3, .unit = "錠", .yj_code = "YJ1"}}, std::vector{p100}, 7, 1, 100,
       "10錠 - 3錠 = 7錠",
       "在庫予測量10錠から現在庫3錠を差し引き、差引発注量を7錠としました。 HOTの包装単位「PTP / 包装総量 "
       "100錠」で切り上げ、1包装・100錠を推奨します。",
       ""},
      {"no stock matched", 250, {}, std::vector{p100}, 250, 3, 300, "250錠 - 未照合 = 250錠",
       "在庫予測量250錠から現在庫未照合を差し引き、差引発注量を250錠としました。 HOTの包装単位「PTP / 包装総量 "
       "100錠」で切り上げ、3包装・300錠を推奨します。",
       kStockUnmatched},
      {"fractional stock", 12, {{.quantity = 3.456, .unit = "錠", .yj_code = "YJ1"}}, std::vector{p100}, 12 - 3.456,
       1, 100, "12錠 - 3.46錠 = 8.54錠",
       "在庫予測量12錠から現在庫3.46錠を差し引き、差引発注量を8.54錠としました。 HOTの包装単位「PTP / 包装総量 "
       "100錠」で切り上げ、1包装・100錠を推奨します。",
       ""},
      {"no package master", 5, {}, std::nullopt, 5, std::nullopt, std::nullopt, "5錠 - 未照合 = 5錠",
       "在庫予測量5錠から現在庫未照合を差し引き、差引発注量を5錠としました。 HOT候補がないため、包装換算は行っていません。",
       std::string(kNoMaster) + " / " + kStockUnmatched},
      {"no candidate in the master", 5, {{.quantity = 1, .unit = "錠", .yj_code = "YJ1"}},
       std::vector<Package>{{.individual_code = "OTHER", .total_quantity = "1", .total_unit = "錠"}}, 4, std::nullopt,
       std::nullopt, "5錠 - 1錠 = 4錠",
       "在庫予測量5錠から現在庫1錠を差し引き、差引発注量を4錠としました。 HOT候補がないため、包装換算は行っていません。",
       kNoCandidate},
      {"only a package in another unit", 5, {{.quantity = 1, .unit = "錠", .yj_code = "YJ1"}},
       std::vector<Package>{{.individual_code = "YJ1", .total_quantity = "1", .total_unit = "箱", .sales_code = "S"}},
       4, std::nullopt, std::nullopt, "5錠 - 1錠 = 4錠",
       "在庫予測量5錠から現在庫1錠を差し引き、差引発注量を4錠としました。 HOT候補「PTP / 包装総量 "
       "1箱」は単位が一致しないため、包装換算は行っていません。",
       kUnitMismatch},
      {"no sales code", 5, {{.quantity = 1, .unit = "錠", .yj_code = "YJ1"}},
       std::vector<Package>{{.individual_code = "YJ1", .total_quantity = "2", .total_unit = "錠"}}, 4, 2, 4,
       "5錠 - 1錠 = 4錠",
       "在庫予測量5錠から現在庫1錠を差し引き、差引発注量を4錠としました。 HOTの包装単位「PTP / 包装総量 "
       "2錠」で切り上げ、2包装・4錠を推奨します。",
       kNoSalesCode},
  };
  for (const auto& c : cases) {
    Inputs in;
    in.rows = {prediction_row("620", {"YJ1"}, "薬", "錠", c.forecast)};
    in.stock = c.stock;
    in.master = c.master;
    const auto response = compute(in);
    ASSERT_EQ(response.rows.size(), 1u) << c.label;
    const auto& row = response.rows[0];
    EXPECT_EQ(row.forecast_quantity, static_cast<double>(c.forecast)) << c.label;
    EXPECT_EQ(row.required_quantity, c.required) << c.label;
    EXPECT_EQ(row.recommended_package_count, c.count) << c.label;
    EXPECT_EQ(row.recommended_order_quantity, c.order) << c.label;
    EXPECT_EQ(row.formula, c.formula) << c.label;
    EXPECT_EQ(row.calculation_reason, c.reason) << c.label;
    EXPECT_EQ(row.warning, c.warning) << c.label;
    // A package is selected exactly when candidates exist. The row's sales code then mirrors the
    // selected package's, and it is absent when nothing is selected.
    EXPECT_EQ(row.selected_package.has_value(), !row.package_candidates.empty()) << c.label;
    if (row.selected_package) {
      EXPECT_EQ(row.sales_package_unit_code, row.selected_package->sales_package_unit_code) << c.label;
    } else {
      EXPECT_FALSE(row.sales_package_unit_code) << c.label;
    }
  }
}

// The master lists the packages in the reverse of the candidate order noted above. This shows that
// candidates are reordered, and that the first unit-matching candidate is sales:A, not sales:B,
// the master's first matching entry. Selection tries an override for the row's drug key first,
// then the last usual entry for it, then the first unit-matching candidate, then the first
// candidate. An override that names no candidate is dropped, and the usual package is then skipped
// as well.
TEST(OrderRows, SelectionOrder) {
  // Candidates in order: sales:A (10 錠), sales:B (100 錠), sales:C (1 箱).
  const std::vector<Package> master = {
      {.individual_code = "YJ1", .total_quantity = "1", .total_unit = "箱", .sales_code = "C"},
      {.individual_code = "YJ1", .total_quantity = "100", .total_unit = "錠", .sales_code = "B"},
      {.individual_code = "YJ1", .total_quantity = "10", .total_unit = "錠", .sales_code = "A"},
  };
  struct Case {
    const char* label;
    PackageOverrides overrides;
    std::vector<PreferredOrderPackage> usual;
    std::string row_unit;
    const char* selected;
  };
  const Case cases[] = {
      {"first unit-matching candidate", {}, {}, "錠", "sales:A"},
      {"override wins", {{"yj:YJ1", "sales:C"}}, {usual("yj:YJ1", "sales:B")}, "錠", "sales:C"},
      {"usual package without override", {{"yj:OTHER", "sales:C"}}, {usual("yj:YJ1", "sales:B")}, "錠", "sales:B"},
      {"later usual entry wins", {}, {usual("yj:YJ1", "sales:C"), usual("yj:YJ1", "sales:B")}, "錠", "sales:B"},
      {"unknown override ignored and the usual package not consulted", {{"yj:YJ1", "sales:Z"}},
       {usual("yj:YJ1", "sales:B")}, "錠", "sales:A"},
      {"unknown usual package ignored", {}, {usual("yj:YJ1", "sales:Z")}, "錠", "sales:A"},
      {"nothing matches the unit: first candidate", {}, {}, "mL", "sales:C"},
  };
  for (const auto& c : cases) {
    Inputs in;
    in.request.selected_package_overrides = c.overrides;
    in.usual = c.usual;
    in.master = master;
    in.rows = {prediction_row("", {"YJ1"}, "薬", c.row_unit, 5)};
    const auto row = compute(in).rows.at(0);
    ASSERT_TRUE(row.selected_package) << c.label;
    EXPECT_EQ(row.selected_package->package_key, c.selected) << c.label;
    // Exactly one candidate carries preferred: the selected one.
    EXPECT_TRUE(row.selected_package->preferred) << c.label;
    for (const auto& candidate : row.package_candidates) {
      EXPECT_EQ(candidate.preferred, candidate.package_key == c.selected) << c.label << " " << candidate.package_key;
    }
  }
}

// The prediction warnings and the read error come back without their file names. Both warnings map
// to file_skipped, and read_failed becomes parse_failed. Row warnings follow them: the
// unit-mismatch row's warning carries its drug name, and the blank-named row's warning carries no
// name. The fully stocked row adds none, giving 4 warnings in all. Counts work out as follows: YJ1
// has 20 in stock against 10, so it is the zero row; YJ2 needs 4 and YJ3 needs 5, so two rows need
// an order. Only YJ3 misses both stock and master. Any error makes success false.
TEST(OrderResponse, ConvertsPredictionProblemsAndCounts) {
  Inputs in;
  in.request.prediction.prediction_start_date = "2026-07-06";
  in.request.prediction.prediction_end_date = "2026-07-12";
  in.request.stock_snapshot_id = "stock_snapshot_1";
  in.warnings = {InventoryWarning{InventoryWarningCode::inventory_unknown_date, "日付不明", "a.cyo", std::nullopt},
                 InventoryWarning{InventoryWarningCode::unsupported_line_format, "形式不明", std::nullopt, 4}};
  in.errors = {Error{ErrorCode::read_failed, "読めません", "b.cyo"}};
  in.stock = {{.quantity = 20, .unit = "錠", .yj_code = "YJ1"}, {.quantity = 1, .unit = "錠", .yj_code = "YJ2"}};
  in.master = std::vector<Package>{
      {.individual_code = "YJ1", .total_quantity = "10", .total_unit = "錠", .sales_code = "S1"},
      {.individual_code = "YJ2", .total_quantity = "1", .total_unit = "箱", .sales_code = "S2"},
  };
  in.rows = {
      prediction_row("", {"YJ1"}, "十分ある薬", "錠", 10),     // zero quantity, no warning
      prediction_row("", {"YJ2"}, "箱の薬", "錠", 5),          // unit mismatch
      prediction_row("", {"YJ3"}, "\u3000", "錠", 5),          // stock and package unmatched, blank name
  };
  const auto response = compute(in);
  EXPECT_FALSE(response.success);
  EXPECT_EQ(response.errors, (std::vector<Error>{{ErrorCode::parse_failed, "読めません", std::nullopt}}));
  ASSERT_EQ(response.warnings.size(), 4u);
  EXPECT_EQ(response.warnings[0],
            (SafeWarning{WarningCode::file_skipped, "日付不明", std::nullopt, std::nullopt, 1}));
  EXPECT_EQ(response.warnings[1], (SafeWarning{WarningCode::file_skipped, "形式不明", std::nullopt, std::nullopt, 4}));
  EXPECT_EQ(response.warnings[2],
            (SafeWarning{WarningCode::file_skipped, kUnitMismatch, "箱の薬", std::nullopt, std::nullopt}));
  EXPECT_EQ(response.warnings[3], (SafeWarning{WarningCode::file_skipped,
                                               std::string(kNoCandidate) + " / " + kStockUnmatched, std::nullopt,
                                               std::nullopt, std::nullopt}));

  const auto& s = response.summary;
  EXPECT_EQ(s.prediction_start_date, "2026-07-06");
  EXPECT_EQ(s.prediction_end_date, "2026-07-12");
  EXPECT_EQ(s.stock_snapshot_id, "stock_snapshot_1");
  EXPECT_EQ(s.row_count, 3u);
  EXPECT_EQ(s.order_required_count, 2u);
  EXPECT_EQ(s.zero_quantity_count, 1u);
  EXPECT_EQ(s.stock_unmatched_count, 1u);
  EXPECT_EQ(s.hot_unmatched_count, 1u);
  EXPECT_EQ(s.unit_mismatch_count, 1u);
  EXPECT_EQ(s.warning_count, 4u);
  EXPECT_EQ(s.error_count, 1u);
  EXPECT_EQ(s.app_version, "1.2.3");
  // All rows share the summary's generated_at, written with a +00:00 offset.
  EXPECT_TRUE(s.generated_at.ends_with("+00:00"));
  for (const auto& row : response.rows) {
    EXPECT_EQ(row.generated_at, s.generated_at);
    EXPECT_EQ(row.app_version, "1.2.3");
    EXPECT_EQ(row.confidence, Confidence::medium);
  }
  EXPECT_EQ(response.rows[0].drug_key, "yj:YJ1");
  EXPECT_EQ(response.rows[0].match_reason, "YJ/個別医薬品コードで現在庫を照合しました。");
  // An unmatched stock row gets the fixed reason "現在庫未照合" and no stock unit.
  EXPECT_EQ(response.rows[2].match_reason, "現在庫未照合");
  EXPECT_FALSE(response.rows[2].current_stock_unit);
}

// With no rows and no errors, success stays true and only the prediction warning is counted. The
// pure computation does not reject an empty stock_snapshot_id.
TEST(OrderResponse, NoPredictionRows) {
  Inputs in;
  in.request.prediction.prediction_start_date = "2026-07-06";
  in.request.stock_snapshot_id = "";
  in.warnings = {InventoryWarning{InventoryWarningCode::inventory_unknown_date, "日付不明", std::nullopt, 2}};
  const auto response = compute(in);
  EXPECT_TRUE(response.success);
  EXPECT_TRUE(response.rows.empty());
  EXPECT_EQ(response.summary.prediction_start_date, "2026-07-06");
  EXPECT_EQ(response.summary.row_count, 0u);
  EXPECT_EQ(response.summary.warning_count, 1u);
  EXPECT_EQ(response.summary.hot_unmatched_count, 0u);
}

// Every row key is written in a fixed order even when its value is absent. The current stock
// fields are written as null rather than left out, the top-level keys also have a fixed order, and
// the summary always has 13 keys.
TEST(OrderResponse, WrittenWithEveryKey) {
  Inputs in;
  in.rows = {prediction_row("620", {}, "薬", "錠", 3)};
  const auto text = to_json_text(compute(in)).value();
  const Json doc = parse_json(text).value();
  const Json& row = doc["rows"][0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : row.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "drugKey", "drugCode", "yjCodes", "drugName", "unit", "confidence", "forecastQuantity",
                      "currentStockQuantity", "currentStockUnit", "currentStockValue", "requiredQuantity",
                      "recommendedPackageCount", "recommendedOrderQuantity", "selectedPackage", "packageCandidates",
                      "salesPackageUnitCode", "formula", "matchReason", "calculationReason", "warning", "generatedAt",
                      "appVersion"}));
  EXPECT_TRUE(row["currentStockQuantity"].is_null());
  EXPECT_TRUE(row["currentStockUnit"].is_null());
  EXPECT_TRUE(row["currentStockValue"].is_null());
  EXPECT_EQ(row["confidence"], "medium");
  EXPECT_EQ(row["drugKey"], "receipt:620");
  std::vector<std::string> top;
  for (const auto& [key, value] : doc.items()) top.push_back(key);
  EXPECT_EQ(top, (std::vector<std::string>{"success", "rows", "summary", "warnings", "errors"}));
  EXPECT_EQ(doc["summary"].size(), 13u);
}

}  // namespace
}  // namespace tavrel
