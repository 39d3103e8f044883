/*
 * Unit tests for the in-memory steps of a stock import, with no files involved: strict and
 * quantity number parsing, date, code and cell normalization, turning mapped rows into items with
 * warnings, merging duplicate items, and StockItem JSON. The helpers build a mapping whose headers
 * are short Japanese names, rows keyed by those same names, and items with a default source row of
 * 2. The merge table and the row test together fix the item order: keyed lines come first, sorted
 * by key, then unkeyed and conflicting lines in their input order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "stock_import/duplicate_detector.hpp"
#include "stock_import/normalizer.hpp"
#include "stock_import/stock_numbers.hpp"

namespace tavrel::stock_import {
namespace {

// Every field this file checks is mapped. row() fills only four of the columns, so the others are
// absent unless a test sets them.
StockColumnMapping basic_mapping() {
  StockColumnMapping m;
  m.drug_name = "品名";
  m.current_stock_quantity = "数";
  m.stock_unit = "単位";
  m.yj_code = "YJ";
  m.receipt_code = "レセ";
  m.stock_value = "金額";
  m.last_stock_date = "棚卸日";
  m.shelf_location = "棚";
  return m;
}

// The default YJ code makes every row keyed unless the caller passes another code.
StockRow row(std::string name, std::string quantity, std::string unit, std::string yj = "2171022F1020") {
  return StockRow{{"品名", std::move(name)}, {"数", std::move(quantity)}, {"単位", std::move(unit)}, {"YJ", std::move(yj)}};
}

StockItem item(std::string name, double quantity, std::string unit, std::optional<std::string> yj,
               std::optional<std::string> receipt = std::nullopt, std::uint64_t row = 2) {
  StockItem i;
  i.drug_name = std::move(name);
  i.current_stock_quantity = quantity;
  i.stock_unit = std::move(unit);
  i.yj_code = std::move(yj);
  i.receipt_code = std::move(receipt);
  i.source_row_number = row;
  return i;
}

std::vector<std::string> messages(const std::vector<SafeWarning>& warnings) {
  std::vector<std::string> out;
  for (const auto& w : warnings) out.push_back(w.message);
  return out;
}

// read_float_text accepts only an optional sign, digits, one point and an exponent. Spaces,
// full-width digits, currency signs, hex and doubled signs are rejected. "-0" gives -0.0, which
// compares equal to 0, and 1e-400 underflows to 0.
TEST(StockNumbers, Table) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"12", 12},       {"-3", -3},   {"+4.5", 4.5},     {"5.", 5},         {".5", 0.5},      {"1e3", 1000},
      {"2.5E-1", 0.25}, {"-0", -0.0}, {"1e-400", 0.0},   {".", std::nullopt}, {"e3", std::nullopt},
      {"1e", std::nullopt}, {"12 錠", std::nullopt}, {"１２", std::nullopt}, {"¥100", std::nullopt},
      {"1 2", std::nullopt}, {"", std::nullopt}, {"0x10", std::nullopt}, {"--1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_float_text(c.text), c.value) << c.text;
  // Overflowing exponents and spelled infinity or NaN parse here; finiteness is left to
  // parse_number.
  EXPECT_TRUE(std::isinf(read_float_text("1e400").value()));
  EXPECT_TRUE(std::isinf(read_float_text("-Infinity").value()));
  EXPECT_TRUE(std::isnan(read_float_text("NaN").value()));

  // Quantities: commas anywhere, trimmed, finite only.
  EXPECT_EQ(parse_number(" 1,200 "), 1200);
  EXPECT_EQ(parse_number("1,234.5"), 1234.5);
  for (const char* not_a_quantity : {"inf", "NaN", "1e400", "-infinity", "1 200"}) {
    EXPECT_EQ(parse_number(not_a_quantity), std::nullopt) << not_a_quantity;
  }
}

TEST(StockRows, ValueRules) {
  struct DateCase {
    const char* text;
    const char* stored;
  };
  // Slash, hyphen and eight-digit forms with a real calendar date become zero-padded ISO dates.
  // Impossible dates such as 2024/02/30 or 2023/2/29, era forms, times and partial dates are kept
  // as written.
  for (auto [text, stored] : {DateCase{"2024/04/01", "2024-04-01"}, DateCase{"2024/4/1", "2024-04-01"},
                              DateCase{"20240401", "2024-04-01"}, DateCase{"2024-4-01", "2024-04-01"},
                              DateCase{"2024/02/30", "2024/02/30"}, DateCase{"R6.4.1", "R6.4.1"},
                              DateCase{"2024-04-01 10:00", "2024-04-01 10:00"}, DateCase{"2024/04", "2024/04"},
                              DateCase{"2024/2/29", "2024-02-29"}, DateCase{"2023/2/29", "2023/2/29"}}) {
    EXPECT_EQ(normalize_stock_date(text), stored) << text;
  }
  // Hyphens and surrounding spaces are removed; a code made only of hyphens becomes nullopt.
  EXPECT_EQ(optional_code(std::string(" 2171-014G-1020 ")), "2171014G1020");
  EXPECT_EQ(optional_code(std::string("---")), std::nullopt);
  EXPECT_EQ(optional_code(std::nullopt), std::nullopt);
  // get trims both ASCII and ideographic spaces but keeps inner ones. A blank cell, a missing
  // column and an unmapped field all give nullopt.
  const StockRow r{{"a", " \u3000x y\u3000"}, {"b", "  "}};
  EXPECT_EQ(get(r, std::string("a")), "x y");
  EXPECT_EQ(get(r, std::string("b")), std::nullopt);
  EXPECT_EQ(get(r, std::string("c")), std::nullopt);
  EXPECT_EQ(get(r, std::nullopt), std::nullopt);
}

// An unset field and an empty header name both count as missing. All missing fields are listed in
// a fixed order, and the error comes before any row is looked at.
TEST(StockRows, RequiredColumnsFailBeforeAnyRow) {
  StockColumnMapping m = basic_mapping();
  m.drug_name.reset();
  m.stock_unit = "";
  auto r = normalize_stock_rows({row("A", "1", "錠")}, m);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (Error{ErrorCode::parse_failed, "必須カラムが未設定です: 医薬品名 / 在庫単位", std::nullopt}));
  auto all = normalize_stock_rows({}, StockColumnMapping{});
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message, "必須カラムが未設定です: 医薬品名 / 現在庫数 / 在庫単位");

  // No rows with a valid mapping succeeds with nothing in it.
  auto empty = normalize_stock_rows({}, basic_mapping());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->items.empty());
  EXPECT_TRUE(empty->warnings.empty());
  EXPECT_EQ(empty->valid_row_count, 0u);
}

TEST(StockRows, SkipsWarnsAndNumbersRows) {
  std::vector<StockRow> rows{
      row("アムロジピン錠", " 1,200 ", "錠"),                        // 2: item
      row("ロキソニン錠", "12 錠", "錠"),                            // 3: skipped, named
      row("　 ", "5", "錠"),                                         // 4: skipped, no name
      row("ムコスタ錠", "-3", "錠", "----"),                         // 5: negative, no code
      row("マイスリー錠", "-0", "錠", "1129009F1025"),               // 6: -0 is not negative
      row("湿布", "inf", "枚"),                                      // 7: not a finite quantity
      row("点眼", "2", ""),                                          // 8: no unit
  };
  rows[0]["金額"] = "12,000";
  rows[0]["棚卸日"] = "2024/4/1";
  rows[0]["棚"] = " A-01 ";
  // An unreadable value leaves stock_value unset, with no warning.
  rows[3]["金額"] = "¥300";
  auto r = normalize_stock_rows(rows, basic_mapping());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->valid_row_count, 3u);
  EXPECT_EQ(messages(r->warnings), (std::vector<std::string>{
                                       "必須値が不足している行をスキップしました（CSV 3 行目）。",
                                       "必須値が不足している行をスキップしました（CSV 4 行目）。",
                                       "現在庫数がマイナスの行があります（CSV 5 行目）。",
                                       "YJコードまたはレセプト電算コードが空の行があります（CSV 5 行目）。",
                                       "必須値が不足している行をスキップしました（CSV 7 行目）。",
                                       "必須値が不足している行をスキップしました（CSV 8 行目）。",
                                   }));
  // Only a skipped row that has a name carries it as target_name; file_name and count stay empty
  // for row warnings.
  EXPECT_EQ(r->warnings[0].target_name, "ロキソニン錠");
  EXPECT_EQ(r->warnings[1].target_name, std::nullopt);
  EXPECT_EQ(r->warnings[0].file_name, std::nullopt);
  EXPECT_EQ(r->warnings[0].count, std::nullopt);

  // Code 1129009F1025 sorts before 2171022F1020, which is why マイスリー comes ahead of アムロジピン.
  ASSERT_EQ(r->items.size(), 3u);  // keyed lines in key order, then the unkeyed one
  const StockItem& first = r->items[1];
  EXPECT_EQ(r->items[0].drug_name, "マイスリー錠");
  EXPECT_EQ(first.drug_name, "アムロジピン錠");
  EXPECT_EQ(first.current_stock_quantity, 1200);
  EXPECT_EQ(first.stock_value, 12000);
  EXPECT_EQ(first.last_stock_date, "2024-04-01");
  EXPECT_EQ(first.shelf_location, "A-01");
  EXPECT_EQ(first.source_row_number, 2u);
  EXPECT_EQ(r->items[2].drug_name, "ムコスタ錠");
  EXPECT_EQ(r->items[2].yj_code, std::nullopt);
  EXPECT_EQ(r->items[2].stock_value, std::nullopt);
  EXPECT_EQ(r->items[2].source_row_number, 5u);
}

// A mapped header that no row contains is not a mapping error: every row lacks the unit, and each
// is skipped with its own warning.
TEST(StockRows, UnknownHeaderLeavesEveryRowWithoutTheField) {
  StockColumnMapping m = basic_mapping();
  m.stock_unit = "単位名";
  auto r = normalize_stock_rows({row("A", "1", "錠"), row("B", "2", "錠")}, m);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->items.empty());
  EXPECT_EQ(r->warnings.size(), 2u);
}

TEST(StockMerge, Table) {
  struct Case {
    const char* label;
    std::vector<StockItem> in;
    std::vector<std::pair<std::string, double>> out;  // name and quantity, in order
    std::vector<std::pair<std::string, std::uint64_t>> warnings;
  };
  // Counts in this table: three lines of one key and unit merge with count 2, and two lines with
  // count 1. Two lines whose unit differs from the first line's give conflict count 2.
  const std::string merged = "同一コード・同一単位の重複在庫行を統合しました。";
  const std::string conflict = "同一コードで単位が異なる在庫行があります。自動統合せず別行として保持しました。";
  const Case cases[] = {
      {"empty", {}, {}, {}},
      {"three lines of one code and unit",
       {item("A", 1, "錠", "Y1"), item("A", 2, "錠", "Y1"), item("A", 3, "錠", "Y1")},
       {{"A", 6}},
       {{merged, 2}}},
      {"other units stay apart and are not merged with each other",
       {item("A", 1, "錠", "Y1"), item("A箱", 2, "箱", "Y1"), item("A箱", 3, "箱", "Y1")},
       {{"A", 1}, {"A箱", 2}, {"A箱", 3}},
       {{conflict, 2}}},
      {"units differing by surrounding space merge",
       {item("A", 1, " 錠", "Y1"), item("A", 2, "錠　", "Y1")},
       {{"A", 3}},
       {{merged, 1}}},
      {"units differing in case or width do not",
       {item("A", 1, "T", "Y1"), item("A", 2, "t", "Y1"), item("A", 4, "Ｔ", "Y1")},
       {{"A", 1}, {"A", 2}, {"A", 4}},
       {{conflict, 2}}},
      {"a YJ key and a receipt key never meet",
       {item("A", 1, "錠", "Y1", "R1"), item("A", 2, "錠", std::nullopt, "R1")},
       {{"A", 2}, {"A", 1}},
       {}},
      {"keys sorted, unkeyed and conflicting lines after in input order",
       {item("c", 1, "錠", "3"), item("none1", 1, "錠", std::nullopt), item("b", 1, "錠", "2"),
        item("c箱", 1, "箱", "3"), item("r", 1, "錠", std::nullopt, "9"), item("none2", 1, "錠", std::nullopt)},
       {{"r", 1}, {"b", 1}, {"c", 1}, {"none1", 1}, {"c箱", 1}, {"none2", 1}},
       {{conflict, 1}}},
      {"a sum beyond the number range keeps the line apart",
       {item("A", 1.7e308, "錠", "Y1"), item("A", 1.7e308, "錠", "Y1")},
       {{"A", 1.7e308}, {"A", 1.7e308}},
       {}},
  };
  for (const auto& c : cases) {
    auto r = merge_duplicate_items(c.in);
    std::vector<std::pair<std::string, double>> got;
    for (const auto& i : r.items) got.emplace_back(i.drug_name, i.current_stock_quantity);
    EXPECT_EQ(got, c.out) << c.label;
    std::vector<std::pair<std::string, std::uint64_t>> got_warnings;
    for (const auto& w : r.warnings) got_warnings.emplace_back(w.message, w.count.value_or(0));
    EXPECT_EQ(got_warnings, c.warnings) << c.label;
  }
}

// The merged line keeps the first line's value and row number and only sums the quantities (10 + 5
// = 15). target_name lists the distinct names sorted and joined with " / ".
TEST(StockMerge, FirstLineKeepsItsFieldsAndNamesAreListed) {
  auto first = item("アムロジピン錠5mg", 10, "錠", "Y1", std::nullopt, 2);
  first.stock_value = 100;
  auto second = item("アムロジピンOD錠5mg", 5, "錠", "Y1", std::nullopt, 3);
  second.stock_value = 50;
  auto r = merge_duplicate_items({first, second});
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.items[0].current_stock_quantity, 15);
  EXPECT_EQ(r.items[0].stock_value, 100);
  EXPECT_EQ(r.items[0].source_row_number, 2u);
  EXPECT_EQ(r.warnings[0].target_name, "アムロジピンOD錠5mg / アムロジピン錠5mg");

  // Blank names are left out of the list; if every name is blank, target_name is nullopt.
  auto same = merge_duplicate_items({item("A", 1, "錠", "Y1"), item("A", 1, "錠", "Y1"), item(" ", 1, "錠", "Y1")});
  EXPECT_EQ(same.warnings[0].target_name, "A");
  auto blank = merge_duplicate_items({item(" ", 1, "錠", "Y1"), item(" ", 1, "錠", "Y1")});
  EXPECT_EQ(blank.warnings[0].target_name, std::nullopt);

  // format_names sorts, keeps the first five and appends a count of the rest; an empty list gives
  // an empty string.
  EXPECT_EQ(format_names({"f", "e", "d", "c", "b", "a"}), "a / b / c / d / e ほか1件");
  EXPECT_EQ(format_names({"b", "a"}), "a / b");
  EXPECT_EQ(format_names({}), "");
}

TEST(StockItemJson, WriteAndRead) {
  auto i = item("A", 2.5, "錠", "2171022F1020");
  // Every optional key is written, as null when unset, in a fixed order with camelCase names.
  const std::string text = to_json_text(i).value();
  EXPECT_EQ(text,
            R"({"drugName":"A","currentStockQuantity":2.5,"stockUnit":"錠","yjCode":"2171022F1020","receiptCode":null,"dosageForm":null,"genericName":null,"stockValue":null,"supplier":null,"shelfLocation":null,"lastStockDate":null,"sourceRowNumber":2})");
  EXPECT_EQ(read_json_text<StockItem>(text).value(), i);
  // Reading ignores unknown keys and accepts missing optional keys. It rejects a missing or
  // negative sourceRowNumber and a quantity that is a string or null.
  auto minimal = read_json_text<StockItem>(R"({"drugName":"A","currentStockQuantity":3,"stockUnit":"錠","sourceRowNumber":5,"x":1})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->yj_code, std::nullopt);
  EXPECT_EQ(minimal->current_stock_quantity, 3);
  for (const char* bad : {R"({"drugName":"A","currentStockQuantity":3,"stockUnit":"錠"})",
                          R"({"drugName":"A","currentStockQuantity":3,"stockUnit":"錠","sourceRowNumber":-1})",
                          R"({"drugName":"A","currentStockQuantity":"3","stockUnit":"錠","sourceRowNumber":1})",
                          R"({"drugName":"A","currentStockQuantity":null,"stockUnit":"錠","sourceRowNumber":1})"}) {
    EXPECT_FALSE(read_json_text<StockItem>(bad)) << bad;
  }
}

}  // namespace
}  // namespace tavrel::stock_import
