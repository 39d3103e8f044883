// Stock quantities and values beyond what a real stock file holds, through
// the import command: a quantity skips its row with the missing-value
// warning, a value is left out, and the stored snapshot stays readable.
#include <gtest/gtest.h>

#include <fstream>

#include "support/test_support.hpp"

namespace tavrel::stock_import {
namespace {

constexpr const char* kMapping =
    R"({"drugName":"薬品名","currentStockQuantity":"在庫数","stockUnit":"単位","yjCode":"YJコード","stockValue":"在庫金額"})";

class StockNumberBounds : public testing::DataDirTest {
 protected:
  // Imports a good row 2 and the given cells as row 3; answers the snapshot.
  Json import_row(const std::string& quantity, const std::string& value) {
    const auto path = root() / "zaiko.csv";
    std::ofstream(path, std::ios::binary) << "薬品名,在庫数,単位,YJコード,在庫金額\n"
                                          << "アムロジピン錠5mg,10,錠,2171022F1020,100\n"
                                          << "ロキソニン錠,\"" << quantity << "\",錠,1149019F1560,\"" << value
                                          << "\"\n";
    auto answer = call("import_stock_snapshot_command", R"({"request":{"filePath":)" + Json(path.string()).dump() +
                                                            R"(,"columnMapping":)" + kMapping + "}}");
    EXPECT_TRUE(answer.ok) << answer.json;
    Json snapshot = parse_json(answer.json).value_or(Json())["snapshot"];
    // What was stored reads back as it was answered.
    auto stored = call("get_stock_snapshot", Json{{"id", snapshot["stockSnapshotId"]}}.dump());
    EXPECT_TRUE(stored.ok) << stored.json;
    EXPECT_EQ(parse_json(stored.json).value_or(Json()), snapshot);
    return snapshot;
  }

  // Row 3's item; the duplicate merge may reorder the items.
  static Json row3(const Json& snapshot) {
    for (const auto& item : snapshot["items"]) {
      if (item["sourceRowNumber"] == 3) return item;
    }
    return Json();
  }

  static std::vector<std::string> messages(const Json& snapshot) {
    std::vector<std::string> out;
    for (const auto& w : snapshot["warnings"]) out.push_back(w["message"]);
    return out;
  }
};

const char* const kExtremes[] = {"1e308", "-1e308", "inf", "nan", "1e400", "12345678901234567890", "1e10"};

TEST_F(StockNumberBounds, AQuantityBeyondARealFileSkipsItsRow) {
  for (const char* quantity : kExtremes) {
    SCOPED_TRACE(quantity);
    const Json snapshot = import_row(quantity, "100");
    EXPECT_EQ(snapshot["validRowCount"], 1);
    ASSERT_EQ(snapshot["items"].size(), 1u);
    EXPECT_EQ(messages(snapshot), std::vector<std::string>{"必須値が不足している行をスキップしました（CSV 3 行目）。"});
  }
  struct Kept {
    const char* text;
    double quantity;
    std::vector<std::string> warnings;
  };
  const Kept kept[] = {
      {"1,000,000,000", 1e9, {}},
      {"-3", -3, {"現在庫数がマイナスの行があります（CSV 3 行目）。"}},
      {"0", 0, {}},
      {"1e-400", 0, {}},  // too small for a double reads as 0
  };
  for (const auto& k : kept) {
    SCOPED_TRACE(k.text);
    const Json snapshot = import_row(k.text, "100");
    ASSERT_EQ(snapshot["items"].size(), 2u);
    EXPECT_EQ(row3(snapshot)["currentStockQuantity"], k.quantity);
    EXPECT_EQ(messages(snapshot), k.warnings);
  }
}

TEST_F(StockNumberBounds, AValueBeyondARealFileIsLeftOut) {
  for (const char* value : kExtremes) {
    SCOPED_TRACE(value);
    const Json snapshot = import_row("5", value);
    ASSERT_EQ(snapshot["items"].size(), 2u);
    if (std::string_view(value) == "1e10") {
      EXPECT_EQ(row3(snapshot)["stockValue"], 1e10);  // ten billion yen still reads
    } else {
      EXPECT_TRUE(row3(snapshot)["stockValue"].is_null()) << row3(snapshot).dump();
    }
    EXPECT_TRUE(messages(snapshot).empty());
  }
  EXPECT_EQ(row3(import_row("-2", "-500"))["stockValue"], -500.0);
}

}  // namespace
}  // namespace tavrel::stock_import
