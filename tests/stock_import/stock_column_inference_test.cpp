/*
 * Checks how stock CSV headers are matched to mapping fields. infer_columns scores each header
 * against each field by name keywords and by the values in sampled rows. It then picks one header
 * per field with a confidence and a reason, fills the mapping with the picks, and warns about weak
 * or missing ones. The mapping is also read from and written to JSON, edited field by field
 * through apply_mapping, and checked for its three required fields. YJ code tests and lookup-code
 * normalisation are checked alongside.
 */
#include <gtest/gtest.h>

#include "stock_import/column_inference.hpp"
#include "records/drug_codes.hpp"

namespace tavrel::stock_import {
namespace {

// Looks a candidate up by field name; a field that inference never lists means the test itself is
// broken, so it throws.
const StockColumnCandidate& candidate(const StockColumnInference& inference, std::string_view field) {
  for (const auto& c : inference.candidates) {
    if (c.field == field) return c;
  }
  throw std::logic_error("no candidate");
}

// Each value becomes a row holding only this header's cell.
std::vector<StockRow> column(const std::string& header, std::vector<std::string> values) {
  std::vector<StockRow> rows;
  for (auto& v : values) rows.push_back(StockRow{{header, v}});
  return rows;
}

constexpr const char* kExact = "ヘッダー名が一致しました。";
constexpr const char* kNameAndValues = "ヘッダー名と値の傾向から推定しました。";
constexpr const char* kWeak = "値の傾向から弱く推定しました。";

TEST(ColumnInference, ScoresConfidencesAndReasons) {
  struct Case {
    const char* label;
    std::vector<std::string> headers;
    std::vector<StockRow> rows;
    const char* field;
    std::optional<std::string> header;
    ColumnConfidence confidence;
    const char* reason;
  };
  const std::vector<std::string> yj_values{"2171022F1020", "1149019F1560"};
  // A header that fully matches gives high with the exact-match reason, values alone give at most
  // a low guess, and a keyword backed by passing values gives medium. Numbers in the labels are
  // the scores each case names, such as 105 for three keywords.
  const Case cases[] = {
      {"exact synonym in any ASCII case plus YJ values", {"yjコード"}, column("yjコード", yj_values), "yjCode",
       "yjコード", ColumnConfidence::high, kExact},
      {"full-width synonym", {"ＹＪコード"}, {}, "yjCode", "ＹＪコード", ColumnConfidence::high, kExact},
      {"full-width ＹＪ alone matches no keyword", {"ＹＪ"}, {}, "yjCode", std::nullopt, ColumnConfidence::missing,
       kWeak},
      {"three keywords score 105 without values", {"医薬品名称"}, {}, "drugName", "医薬品名称",
       ColumnConfidence::high, kNameAndValues},
      {"keyword plus numeric values is medium", {"在庫"}, column("在庫", {"1,200", " 3 ", "-2.5e1"}),
       "currentStockQuantity", "在庫", ColumnConfidence::medium, kNameAndValues},
      {"keyword alone is low", {"在庫"}, column("在庫", {"12錠"}), "currentStockQuantity", "在庫",
       ColumnConfidence::low, kWeak},
      {"text values alone give a low guess", {"薬品名", "数"}, column("薬品名", {"A錠"}), "dosageForm", "薬品名",
       ColumnConfidence::low, kWeak},
      {"half the values pass: 15", {"棚番"}, column("棚番", {"12", "A1"}), "dosageForm", std::nullopt,
       ColumnConfidence::missing, kWeak},
      {"digits only are no drug name", {"コード"}, column("コード", {"123"}), "drugName", std::nullopt,
       ColumnConfidence::missing, kWeak},
      {"equal totals: the first header wins", {"在庫数", "在庫量"}, {}, "currentStockQuantity", "在庫数",
       ColumnConfidence::high, kExact},
      {"stocktaking date feeds the shelf by keyword", {"棚卸日"}, {}, "shelfLocation", "棚卸日",
       ColumnConfidence::low, kWeak},
      {"stocktaking date exact", {"棚卸日"}, {}, "lastStockDate", "棚卸日", ColumnConfidence::high, kExact},
      {"nine-digit receipt codes, spaces allowed", {"レセ電"}, column("レセ電", {" 620000001 ", "610406079"}),
       "receiptCode", "レセ電", ColumnConfidence::medium, kNameAndValues},
      {"ten digits or a hyphen fail the receipt test", {"レセ電"}, column("レセ電", {"6200000011", "62000-001"}),
       "receiptCode", "レセ電", ColumnConfidence::low, kWeak},
      {"inf and nan read as numbers for inference", {"在庫金額"}, column("在庫金額", {"inf", "NaN"}),
       "stockValue", "在庫金額", ColumnConfidence::high, kExact},
  };
  for (const auto& c : cases) {
    // The signature is only carried through to the result.
    auto inference = infer_columns(c.headers, c.rows, "sig");
    const auto& got = candidate(inference, c.field);
    EXPECT_EQ(got.header, c.header) << c.label;
    EXPECT_EQ(got.confidence, c.confidence) << c.label;
    EXPECT_EQ(got.reason, c.reason) << c.label;
    // The chosen header is what lands in the mapping field; a missing candidate leaves that field
    // empty.
    EXPECT_EQ(*mapping_field(inference.mapping, c.field), c.header) << c.label;
  }
}

TEST(ColumnInference, OnlyTheFirstTwentyRowsAreSampled) {
  // Twenty non-numeric rows fill the sample, so the thirty numeric rows after them are never read.
  auto rows = column("数量", std::vector<std::string>(20, "A"));
  for (int i = 0; i < 30; ++i) rows.push_back(StockRow{{"数量", "5"}});
  EXPECT_EQ(value_score("currentStockQuantity", "数量", rows), 0u);
  // Every sampled value passes the drug-name test, which gives the full 30; half passing gives 15.
  EXPECT_EQ(value_score("drugName", "数量", rows), 30u);
  // Rows without the key, or with a blank value, are not sampled.
  std::vector<StockRow> sparse{StockRow{{"other", "x"}}, StockRow{{"数量", " "}}, StockRow{{"数量", "7"}}};
  // Only the "7" row is sampled, and it passes.
  EXPECT_EQ(value_score("currentStockQuantity", "数量", sparse), 30u);
}

TEST(ColumnInference, WarningsAndAFileOfTypicalHeaders) {
  std::vector<std::string> headers{"薬品名", "現在庫", "単位", "YJコード", "棚番"};
  std::vector<StockRow> rows{
      StockRow{{"薬品名", "アムロジピン錠5mg"}, {"現在庫", "120"}, {"単位", "錠"}, {"YJコード", "2171022F1020"}, {"棚番", "A-01"}}};
  auto inference = infer_columns(headers, rows, "abc");
  EXPECT_EQ(inference.header_signature, "abc");
  // There are eleven candidates, one per mapping field.
  ASSERT_EQ(inference.candidates.size(), 11u);
  EXPECT_EQ(inference.mapping.drug_name, "薬品名");
  EXPECT_EQ(inference.mapping.current_stock_quantity, "現在庫");
  EXPECT_EQ(inference.mapping.stock_unit, "単位");
  EXPECT_EQ(inference.mapping.yj_code, "YJコード");
  EXPECT_EQ(inference.mapping.shelf_location, "棚番");
  // No column is taken for the receipt code.
  EXPECT_EQ(inference.mapping.receipt_code, std::nullopt);
  std::vector<std::string> messages;
  for (const auto& w : inference.warnings) {
    // Low-confidence notices reuse the file_skipped code.
    EXPECT_EQ(w.code, WarningCode::file_skipped);
    messages.push_back(w.message);
  }
  // The optional fields fall to the first column whose values pass their test, at 30 points.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "カラム「剤型」の推定信頼度が低いです。確認してください。",
                          "カラム「一般名」の推定信頼度が低いです。確認してください。",
                          "カラム「在庫金額」の推定信頼度が低いです。確認してください。",
                          "カラム「発注先」の推定信頼度が低いです。確認してください。",
                          "カラム「棚卸日」の推定信頼度が低いです。確認してください。",
                      }));

  // With no headers, every field is missing.
  auto none = infer_columns({}, {}, "");
  for (const auto& c : none.candidates) {
    EXPECT_EQ(c.confidence, ColumnConfidence::missing);
    EXPECT_EQ(c.reason, "候補がありません。");
  }
  EXPECT_EQ(none.mapping, StockColumnMapping{});
  // Only the three required fields warn when missing.
  ASSERT_EQ(none.warnings.size(), 3u);
  EXPECT_EQ(none.warnings[0].message, "必須カラム「医薬品名」を推定できませんでした。");
  EXPECT_EQ(none.warnings[2].message, "必須カラム「在庫単位」を推定できませんでした。");
}

TEST(ColumnInference, CandidateJson) {
  auto inference = infer_columns({}, {}, "s");
  // An unset header prints as null, and the confidence as its lower-case name.
  auto text = to_json_text(inference.candidates[0]).value();
  EXPECT_EQ(text,
            R"({"field":"drugName","label":"医薬品名","required":true,"header":null,"confidence":"missing","reason":"候補がありません。"})");
}

TEST(ColumnMapping, JsonRequiredFieldsAndApply) {
  // Unknown keys are ignored, and null leaves a field unset.
  auto m = read_json_text<StockColumnMapping>(R"({"drugName":"薬品名","stockUnit":" ","yjCode":null,"other":1})");
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->drug_name, "薬品名");
  EXPECT_EQ(m->stock_unit, " ");  // taken exactly as written
  // A whitespace-only header still counts as given, so only the current-stock field is reported.
  EXPECT_EQ(required_missing(*m), (std::vector<std::string>{"現在庫数"}));
  // A non-string value and a repeated key are both rejected.
  EXPECT_FALSE(read_json_text<StockColumnMapping>(R"({"drugName":1})"));
  EXPECT_FALSE(read_json_text<StockColumnMapping>(R"({"drugName":"a","drugName":"b"})"));
  EXPECT_EQ(required_missing(StockColumnMapping{}), (std::vector<std::string>{"医薬品名", "現在庫数", "在庫単位"}));

  apply_mapping(*m, "currentStockQuantity", "在庫");
  // Field names are matched case-sensitively, so this call does nothing.
  apply_mapping(*m, "DrugName", "ignored");
  // An empty header, unlike a blank one, counts as missing.
  apply_mapping(*m, "stockUnit", "");
  EXPECT_EQ(m->drug_name, "薬品名");
  EXPECT_EQ(required_missing(*m), (std::vector<std::string>{"在庫単位"}));
  // Every field is written, unset ones as null, in a fixed order.
  EXPECT_EQ(to_json_text(*m).value(),
            R"({"drugName":"薬品名","currentStockQuantity":"在庫","stockUnit":"","yjCode":null,"receiptCode":null,"dosageForm":null,"genericName":null,"stockValue":null,"supplier":null,"shelfLocation":null,"lastStockDate":null})");
}

TEST(StockCodes, YjCodeTestAndLookupCode) {
  struct Yj {
    const char* code;
    bool yj;
  };
  // Trimming removes ASCII and ideographic spaces, and a lower-case letter passes. A letter in the
  // fourth place, a hyphen, eleven or thirteen characters, or full-width digits fail.
  for (auto [code, yj] : {Yj{"2171022F1020", true}, Yj{" 2171022f1020　", true}, Yj{"217A022F1020", false},
                          Yj{"2171022F102", false}, Yj{"2171022F10200", false}, Yj{"2171-22F1020", false},
                          Yj{"２１７１022F1020", false}}) {
    EXPECT_EQ(is_yj_code(code), yj) << code;
  }
  // Spaces, hyphens and ideographic spaces are removed, and letters are upper-cased.
  EXPECT_EQ(normalize_stock_lookup_code(" 2171-014g 1020\u3000"), "2171014G1020");
  EXPECT_EQ(normalize_stock_lookup_code("ｙｊ-ß"), "ＹＪSS");  // Unicode upper case, not ASCII only
  // A string of nothing but separators gives an empty string.
  EXPECT_EQ(normalize_stock_lookup_code(" - \u3000"), "");
}

}  // namespace
}  // namespace tavrel::stock_import
