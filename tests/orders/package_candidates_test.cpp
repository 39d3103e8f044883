/*
 * Tests how package candidates for order recommendations are built. parse_quantity reads package
 * quantities from master texts, package_candidates_for_prediction turns HOT code entries into
 * candidates with key, label, quantity and unit, and hot_entries_for_prediction chooses which
 * entries match a prediction row. Rows and entries come from the order fixtures. candidates_for
 * passes every entry as a match, so the candidate tests exercise candidate building apart from
 * entry selection.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "orders/order_fixtures.hpp"
#include "orders/package_candidates.hpp"

namespace tavrel {
namespace {

using testing::hot_entries;
using testing::Package;
using testing::prediction_row;

// The pointers refer into entries, so entries must stay alive and unchanged for the length of the
// call.
std::vector<OrderPackageCandidate> candidates_for(const InventoryPredictionRow& row,
                                                  const std::vector<HotCodeEntry>& entries) {
  std::vector<const HotCodeEntry*> all;
  for (const auto& e : entries) all.push_back(&e);
  return package_candidates_for_prediction(row, all);
}

std::vector<std::string> keys_of(const std::vector<OrderPackageCandidate>& candidates) {
  std::vector<std::string> keys;
  for (const auto& c : candidates) keys.push_back(c.package_key);
  return keys;
}

TEST(ParseQuantity, ReadsThePlainDecimalFormsOnly) {
  struct Case {
    const char* text;
    std::optional<double> expected;
  };
  // Accepted forms are ASCII digits with an ASCII or full-width comma between digit groups, a
  // full-width point, ASCII or ideographic space around the number, a sign and an exponent.
  // Refused are full-width digits, inner spaces, non-finite or overflowing values, hex, trailing
  // units, doubled signs and empty text.
  const Case cases[] = {
      {"1,000", 1000},      {"1，000", 1000},     {"2．5", 2.5},           {" 10 ", 10},
      {"\u300012\u3000", 12}, {"+3", 3},          {"-2", -2},              {"1e3", 1000},
      {".5", 0.5},          {"0", 0},             {"２．５", std::nullopt}, {"1 000", std::nullopt},
      {"inf", std::nullopt}, {"NaN", std::nullopt}, {"infinity", std::nullopt}, {"1e999", std::nullopt},
      {"", std::nullopt},   {" , ", std::nullopt}, {"+-1", std::nullopt},  {"0x10", std::nullopt},
      {"10錠", std::nullopt}, {"1.2.3", std::nullopt}, {"e5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_quantity(c.text), c.expected) << c.text;
}

TEST(PackageCandidates, FilledFromTheEntry) {
  // Only the unit 錠 matters here. unit_matches compares each candidate's unit with it, which is
  // why the ＭＬ and g cases give false.
  const auto row = prediction_row("", {"2171022F1020"}, "", "錠");
  struct Case {
    const char* label;
    Package package;
    std::optional<std::string> key;  // none: no candidate
    std::string label_text;
    double quantity;
    std::string unit;
    bool unit_matches;
  };
  // A total quantity with a non-blank unit wins over the unit pair. The key is sales: plus the
  // trimmed sales code when one exists; otherwise it is hot: plus the trimmed code, the quantity
  // with up to four decimals, the unit lowered and width-folded, and the form without spaces. The
  // label trims the form and shows quantities to two places, so 0.125 shows as 0.12.
  const Case cases[] = {
      {"total wins over unit",
       {.form = " PTP ", .unit_quantity = "10", .unit_unit = "錠", .total_quantity = "100", .total_unit = "錠",
        .sales_code = " 14987123456789 "},
       "sales:14987123456789", "PTP / 包装単位 10錠 / 包装総量 100錠", 100, "錠", true},
      {"blank total unit falls back to the unit pair",
       {.form = "PTP", .unit_quantity = "10", .unit_unit = "錠", .total_quantity = "100", .total_unit = " "},
       "hot:1234567010101:10:錠:PTP", "PTP / 包装単位 10錠", 10, "錠", true},
      {"hot key with four decimals, normalised unit and form",
       {.hot13 = " 1234567010102 ", .form = "バラ 包装", .total_quantity = "2．5", .total_unit = " ＭＬ "},
       "hot:1234567010102:2.5:ml:バラ包装", "バラ 包装 / 包装総量 2.5ＭＬ", 2.5, "ＭＬ", false},
      {"empty form: no form part", {.form = "", .unit_quantity = "0.125", .unit_unit = "g"},
       "hot:1234567010101:0.125:g:", "包装単位 0.12g", 0.125, "g", false},
      {"quantity zero gives none", {.total_quantity = "0", .total_unit = "錠"}, std::nullopt, "", 0, "", false},
      {"negative gives none", {.total_quantity = "-5", .total_unit = "錠"}, std::nullopt, "", 0, "", false},
      {"unreadable quantities give none", {.unit_quantity = "十", .unit_unit = "錠"}, std::nullopt, "", 0, "", false},
      {"no unit gives none", {.total_quantity = "100"}, std::nullopt, "", 0, "", false},
  };
  // A case without a key expects no candidate at all. In every built case, preferred stays false
  // because nothing here marks a package as preferred.
  for (const auto& c : cases) {
    const auto candidates = candidates_for(row, hot_entries({c.package}));
    if (!c.key) {
      EXPECT_TRUE(candidates.empty()) << c.label;
      continue;
    }
    ASSERT_EQ(candidates.size(), 1u) << c.label;
    const auto& got = candidates[0];
    EXPECT_EQ(got.package_key, *c.key) << c.label;
    EXPECT_EQ(got.label, c.label_text) << c.label;
    EXPECT_EQ(got.package_quantity, c.quantity) << c.label;
    EXPECT_EQ(got.package_unit, c.unit) << c.label;
    EXPECT_EQ(got.unit_matches, c.unit_matches) << c.label;
    EXPECT_FALSE(got.preferred) << c.label;
  }
  // Optional parts absent, copied fields kept untrimmed.
  Package bare{.hot13 = " 1 ", .receipt_codes = {" 620 "}, .form = "", .total_quantity = "5", .total_unit = "錠"};
  // at(0) throws instead of reading past the end if no candidate is built.
  const auto got = candidates_for(row, hot_entries({bare})).at(0);
  EXPECT_FALSE(got.package_unit_quantity);
  EXPECT_FALSE(got.package_unit_unit);
  EXPECT_FALSE(got.sales_package_unit_code);
  // hot13 and the receipt codes are copied exactly as written, even though the key is built from
  // trimmed text.
  EXPECT_EQ(got.hot13, " 1 ");
  EXPECT_EQ(got.receipt_codes, std::vector<std::string>{" 620 "});
}

TEST(PackageCandidates, DeduplicatedAndOrdered) {
  const auto row = prediction_row("", {}, "", "錠");
  // The expected order puts candidates whose unit matches the row first, then sorts by quantity,
  // then by key. The two PTP entries reduce to the same hot key (spaces dropped from the form,
  // 100.00 read as 100), so only one remains, and the repeated sales code D keeps its first entry,
  // with quantity 100.
  const auto candidates = candidates_for(
      row, hot_entries({
               {.brand_name = "first", .total_quantity = "1", .total_unit = "箱", .sales_code = "B"},
               {.brand_name = "first", .total_quantity = "500", .total_unit = "錠", .sales_code = "C"},
               {.brand_name = "first", .total_quantity = "100", .total_unit = "錠", .sales_code = "D"},
               {.brand_name = "second", .total_quantity = "1000", .total_unit = "錠", .sales_code = "D"},
               {.form = "PTP", .total_quantity = "100", .total_unit = "錠"},
               {.form = "P T P", .total_quantity = "100.00", .total_unit = "錠"},
               {.total_quantity = "0.5", .total_unit = "ｇ", .sales_code = "A"},
           }));
  EXPECT_EQ(keys_of(candidates), (std::vector<std::string>{"hot:1234567010101:100:錠:PTP", "sales:D", "sales:C",
                                                           "sales:A", "sales:B"}));
  // The earlier entry of a repeated sales code wins.
  EXPECT_EQ(candidates[1].package_quantity, 100);

  // A row without unit: nothing matches, so the order is by size, then key.
  const auto unitless = candidates_for(prediction_row("", {}, "", ""),
                                       hot_entries({{.total_quantity = "10", .total_unit = "錠", .sales_code = "Z"},
                                                    {.total_quantity = "10", .total_unit = "錠", .sales_code = "Y"},
                                                    {.total_quantity = "1", .total_unit = "箱", .sales_code = "X"}}));
  // X is the smallest package, so it comes first despite its other unit. Y and Z have equal size,
  // so the key puts Y before Z.
  EXPECT_EQ(keys_of(unitless), (std::vector<std::string>{"sales:X", "sales:Y", "sales:Z"}));
  for (const auto& c : unitless) EXPECT_FALSE(c.unit_matches);
}

TEST(HotEntriesForPrediction, StagesFallThrough) {
  // As the expectations show, an entry can match a row in three stages. First, its individual code
  // matches a yj code after code normalisation. Otherwise, its receipt codes contain the drug
  // code, giving a duplicated code's entry once. Otherwise, one of its names matches the drug name
  // after name normalisation. A stage that finds anything stops the later ones, which is why entry
  // 2 is not returned for the first row.
  const auto entries = hot_entries({
      {.individual_code = "2171022F1020", .brand_name = "A", .sales_code = "1"},
      {.receipt_codes = {"620000001", "620000001"}, .brand_name = "B", .sales_code = "2"},
      {.receipt_codes = {"610000009"}, .brand_name = "アムロジピン錠5mg", .sales_code = "3"},
      {.announced_name = "アムロジピン錠5mg", .receipt_drug_name = "アムロジピン錠5mg", .sales_code = "4"},
      {.individual_code = "", .receipt_codes = {""}, .brand_name = "", .sales_code = "5"},
      {.individual_code = "2171-022F-1020", .sales_code = "6"},
  });
  auto codes = [&](const InventoryPredictionRow& row) {
    std::vector<std::string> out;
    for (const auto* e : hot_entries_for_prediction(row, entries)) out.push_back(e->sales_package_unit_code);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(codes(prediction_row("620000001", {"2171022F1020"}, "A", "錠")), (V{"1", "6"}));
  EXPECT_EQ(codes(prediction_row("620000001", {"0000"}, "A", "錠")), (V{"2"}));
  EXPECT_EQ(codes(prediction_row("6200", {"0000"}, "アムロジピン 錠　5mg", "錠")), (V{"3", "4"}));
  EXPECT_EQ(codes(prediction_row("6200", {}, "無い", "錠")), V{});
  // Empty codes and names take part in no comparison.
  EXPECT_EQ(codes(prediction_row(" ", {"", "－"}, " ", "錠")), V{});
}

}  // namespace
}  // namespace tavrel
