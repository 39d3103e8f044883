/*
 * Tests how stock is matched to a prediction row. normalize_unit folds unit text. match_stock
 * tries the row's YJ codes, then its receipt code, then its name, against the stock lines.
 * aggregate_stock_matches sums the matched lines that share the row's unit. The fixtures build the
 * stock lists and rows, and each test compares quantity, unit and reason strings exactly.
 */
#include <gtest/gtest.h>

#include "orders/order_fixtures.hpp"
#include "orders/stock_matching.hpp"

namespace tavrel {
namespace {

using testing::prediction_row;
using testing::stock_items;

constexpr const char* kYjReason = "YJ/個別医薬品コードで現在庫を照合しました。";
constexpr const char* kReceiptReason = "レセ電コードで現在庫を照合しました。";
constexpr const char* kNameReason = "医薬品名で現在庫を照合しました。";
// kSomeLines is the warning when only some matched lines share the row's unit, and kNoLine is the
// warning when none do.
constexpr const char* kSomeLines = "同一コードのうち、単位が一致する現在庫行だけを差引に使いました。";
constexpr const char* kNoLine = "現在庫単位が予測単位と一致しないため、現在庫差引に使っていません。";

TEST(NormalizeUnit, FoldsWidthCaseAndTheMlSign) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"mL", "ml"},          {"ＭＬ", "ml"},      {"\u3396", "ml"},  {"ｍＬ", "ml"},
      {" 錠 ", "錠"},        {"ＴＡＢ", "tab"},   {"錠", "錠"},      {"１０ｇ", "10g"},
      {"m\u3000L", "ml"},    {"", ""},            {"Ｖ", "v"},       {"ｶﾌﾟｾﾙ", "ｶﾌﾟｾﾙ"},
      {"ＭＧ／ｍＬ", "mg／ml"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_unit(c.text), c.expected) << c.text;
}

// Hyphens in a stock code are ignored, but full-width digits are not folded and a prefix such as
// "112401" does not match. When no YJ code hits, receipt code 620000001 sums 2 + 4 = 6. The name
// stage ignores white space and sums 1 + 2 + 4 + 8 = 15.
TEST(MatchStock, StagesAreTriedInOrderAndTheFirstThatFindsWins) {
  const auto lines = stock_items({
      {.name = "アムロジピン錠5mg", .quantity = 1, .unit = "錠", .yj_code = "1124-017F-1037"},
      {.name = "アムロジピン錠5mg", .quantity = 2, .unit = "錠", .receipt_code = "620000001"},
      {.name = "アムロジピン錠5mg", .quantity = 4, .unit = "錠", .receipt_code = "620000001"},
      {.name = "アムロジピン 錠 5mg", .quantity = 8, .unit = "錠"},
      {.name = "別の薬", .quantity = 16, .unit = "錠", .yj_code = "１１２４０１７Ｆ１０３７"},
      {.name = "コードなし", .quantity = 32, .unit = "錠", .yj_code = "--", .receipt_code = " "},
  });
  struct Case {
    const char* label;
    InventoryPredictionRow row;
    std::optional<double> quantity;
    std::string reason;
  };
  const Case cases[] = {
      {"YJ code with hyphens in the stock", prediction_row("620000001", {"1124017F1037"}, "アムロジピン錠5mg", "錠"), 1,
       kYjReason},
      {"second YJ code", prediction_row("", {"9999999", " 1124017F1037 "}, "", "錠"), 1, kYjReason},
      {"YJ finds nothing: claims code's two lines", prediction_row("620000001", {"0000000"}, "アムロジピン錠5mg", "錠"),
       6, kReceiptReason},
      {"name without white space", prediction_row("", {}, "アムロジピン錠　5mg", "錠"), 1 + 2 + 4 + 8, kNameReason},
      {"full-width code in the stock matches no code", prediction_row("", {"112401"}, "無い薬", "錠"), std::nullopt,
       "現在庫未照合"},
      {"codes that normalise to nothing match nothing", prediction_row("-", {"－", " "}, "", "錠"), std::nullopt,
       "現在庫未照合"},
  };
  for (const auto& c : cases) {
    auto result = match_stock(c.row, lines);
    EXPECT_EQ(result.current_stock_quantity, c.quantity) << c.label;
    EXPECT_EQ(result.match_reason, c.reason) << c.label;
  }
  // A row with no code and no name gives only the unmatched reason, with every other field empty.
  auto unmatched = match_stock(prediction_row("", {}, "", "錠"), lines);
  EXPECT_EQ(unmatched, StockMatchAggregate{.match_reason = "現在庫未照合"});
}

TEST(AggregateStockMatches, CountsOnlyLinesInTheRowUnit) {
  struct Case {
    const char* label;
    std::string row_unit;
    std::vector<testing::StockLine> lines;
    StockMatchAggregate expected;
  };
  const Case cases[] = {
      {"same unit lines only, with a warning",
       "錠",
       {{.quantity = 10, .unit = "錠", .value = 100}, {.quantity = 5, .unit = "錠", .value = 50},
        {.quantity = 2, .unit = "箱", .value = 1}},
       {15, 150, "錠", kYjReason, {kSomeLines}}},
      {"units compared normalised, the row's unit written",
       "ｍＬ",
       {{.quantity = 3, .unit = "ML"}, {.quantity = 4, .unit = "\u3396"}},
       {7, std::nullopt, "ｍＬ", kYjReason, {}}},
      {"a counted line without value: no value",
       "錠",
       {{.quantity = 1, .unit = "錠", .value = 1000}, {.quantity = 1, .unit = "錠"}},
       {2, std::nullopt, "錠", kYjReason, {}}},
      {"empty row unit sums everything, first line's unit",
       " ",
       {{.quantity = 1, .unit = "箱", .value = 5}, {.quantity = 2, .unit = "錠", .value = 6}},
       {3, 11, "箱", kYjReason, {}}},
      {"every line in another unit",
       "錠",
       {{.quantity = 1, .unit = "箱", .value = 5}, {.quantity = 2, .unit = "ｇ", .value = 6}},
       {std::nullopt, std::nullopt, "箱", kYjReason, {kNoLine}}},
  };
  for (const auto& c : cases) {
    const auto items = stock_items(c.lines);
    // The pointers point into items, which must outlive the aggregate call.
    std::vector<const stock_import::StockItem*> matched;
    for (const auto& item : items) matched.push_back(&item);
    EXPECT_EQ(aggregate_stock_matches(prediction_row("", {}, "", c.row_unit), matched, kYjReason), c.expected)
        << c.label;
  }
}

TEST(MatchStock, KeepsSnapshotOrderAcrossSeveralYjCodes) {
  // The lines of the row's two codes interleave; the first counted line
  // gives the unit when the row has none.
  const auto lines = stock_items({
      {.quantity = 1, .unit = "B", .yj_code = "2"},
      {.quantity = 2, .unit = "A", .yj_code = "1"},
      {.quantity = 4, .unit = "C", .yj_code = "2"},
  });
  // Code "1" is listed twice, yet the sum is 1 + 2 + 4 = 7, so each line is counted once. The unit
  // "B" comes from the first line in snapshot order, not from the first code.
  auto result = match_stock(prediction_row("", {"1", "2", "1"}, "", ""), lines);
  EXPECT_EQ(result.current_stock_quantity, 7);
  EXPECT_EQ(result.current_stock_unit, "B");
}

}  // namespace
}  // namespace tavrel
