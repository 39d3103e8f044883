// The dead-stock candidate CSV command.
#include <gtest/gtest.h>

#include "prediction/dead_stock_export.hpp"
#include "platform/clock.hpp"
#include "prediction/prediction_store_fixtures.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// The sixteen request keys in CSV column order; kHeader writes the same columns in snake_case.
// "source" must stay last, because the check below copies only the first 15.
const char* const kRowKeys[] = {"medicineCode",       "medicineName",       "standard",
                                "unit",               "lastUsedOn",         "daysSinceLastUsed",
                                "monthlyAverageQuantity", "recent3MonthQuantity", "predictedNextUseOn",
                                "daysOverdue",        "currentStockQuantity", "stockTurnoverMonths",
                                "estimatedSurplusQuantity", "riskLevel",    "candidateReason",
                                "source"};

// Each key's value is "key-code", so row("1") has "unit-1" as its unit. "standard" is emptied and
// "source" is set to "other", a value the export must not keep.
Json row(std::string_view code) {
  Json r = Json::object();
  for (const char* key : kRowKeys) r[key] = std::string(key) + "-" + std::string(code);
  r["standard"] = "";
  r["source"] = "other";
  return r;
}

class DeadStockExport : public testing::DataDirTest {
 protected:
  // Each test gets a fresh out folder under the fixture's root, and files() lists only that
  // folder.
  void SetUp() override {
    DataDirTest::SetUp();
    out_ = root() / "out";
    fs::create_directories(out_);
  }
  // Wraps the request in {"request": ...} as the command expects. Without dir, the output goes to
  // out_.
  CommandAnswer export_rows(Json rows, bool bom, std::optional<fs::path> dir = std::nullopt) {
    Json request = {{"outputDir", (dir ? *dir : out_).string()}, {"csvWithBom", bom}, {"rows", std::move(rows)}};
    return call("export_dead_stock_candidates_csv", Json{{"request", request}}.dump());
  }
  std::vector<fs::path> files() const {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(out_)) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  fs::path out_;
};

constexpr const char* kHeader =
    "medicine_code,medicine_name,standard,unit,last_used_on,days_since_last_used,monthly_average_quantity,"
    "recent_3_month_quantity,predicted_next_use_on,days_overdue,current_stock_quantity,stock_turnover_months,"
    "estimated_surplus_quantity,risk_level,candidate_reason,source\n";

TEST_F(DeadStockExport, WritesRowsUnchangedWithTheFixedSource) {
  // The candidate reason holds a comma, quotes and LF, so it must come out quoted, with its quotes
  // doubled.
  Json tricky = row("2");
  tricky["candidateReason"] = "長期未使用, \"要確認\"\n次行";
  tricky["yjCodes"] = Json::array({1, 2});  // not a row key: ignored
  auto answer = export_rows(Json::array({row("1"), tricky}), false);
  ASSERT_TRUE(answer.ok) << answer.json;
  auto result = parse_json(answer.json).value();
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["exportedRowCount"], 2);
  const fs::path path = result["outputCsvPath"].get<std::string>();
  EXPECT_EQ(files(), std::vector<fs::path>{path});
  // The name is the prefix plus the local minute stamp of the current time.
  EXPECT_EQ(path.filename(), "tavrel_dead_stock_candidates_" + format_local_minute_stamp(now_utc()) + ".csv");
  std::string expected = kHeader;
  for (const auto& r : {row("1"), tricky}) {
    // The first 15 columns are copied unchanged. Only the tricky row's reason holds a comma, so
    // only it is quoted. The last column is "tavrel_orrin" for every row, whatever "source" held.
    for (std::size_t i = 0; i < 15; ++i) {
      const std::string value = r[kRowKeys[i]];
      expected += i == 14 && value.find(',') != std::string::npos ? "\"長期未使用, \"\"要確認\"\"\n次行\"" : value;
      expected += ",";
    }
    expected += "tavrel_orrin\n";
  }
  EXPECT_EQ(read_file(path).value(), expected);

  // A second export in the same minute with no rows and a BOM gets the _01 name and holds only the
  // BOM and the header.
  auto empty = export_rows(Json::array(), true);
  ASSERT_TRUE(empty.ok) << empty.json;
  auto second = parse_json(empty.json).value();
  EXPECT_EQ(second["exportedRowCount"], 0);
  const fs::path second_path = second["outputCsvPath"].get<std::string>();
  EXPECT_TRUE(second_path.filename().string().ends_with("_01.csv"));
  EXPECT_EQ(read_file(second_path).value(), std::string("\xEF\xBB\xBF") + kHeader);
}

TEST_F(DeadStockExport, UnreadableRequestsAndMissingFolderWriteNothing) {
  Json number = row("1");
  number["daysOverdue"] = 12;
  Json null_value = row("1");
  null_value["currentStockQuantity"] = nullptr;
  Json no_standard = row("1");
  no_standard.erase("standard");
  Json no_reason = row("1");
  no_reason.erase("candidateReason");
  // A number, a null or a missing key makes the whole request invalid, even though a good row
  // comes before it.
  for (const auto& bad : {number, null_value, no_standard, no_reason}) {
    auto answer = export_rows(Json::array({row("0"), bad}), false);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.json.find("invalid args `request` for command `export_dead_stock_candidates_csv`"),
              std::string::npos)
        << answer.json;
  }
  EXPECT_NE(export_rows(Json::array({no_standard}), false).json.find("missing field `standard`"), std::string::npos);
  // A request without csvWithBom is refused as well.
  EXPECT_FALSE(call("export_dead_stock_candidates_csv",
                    Json{{"request", {{"outputDir", out_.string()}, {"rows", Json::array()}}}}.dump())
                   .ok);

  Json many = Json::array();
  for (int i = 0; i < 100; ++i) many.push_back(row(std::to_string(i)));
  CommandAnswer truncated;
  {
    // The size limit makes writing 100 rows fail; it ends with this block, so the later calls
    // write without it.
    testing::FileSizeLimit limit(2048);
    truncated = export_rows(many, false);
  }
  EXPECT_EQ(truncated.json, R"({"code":"OUTPUT_WRITE_FAILED","message":"デッドストック候補CSVを書き込めませんでした。"})");

  // A missing output folder gives its own message. files() staying empty shows that neither failed
  // write left a file behind.
  auto missing = export_rows(Json::array({row("1")}), false, out_ / "gone");
  EXPECT_EQ(missing.json, R"({"code":"OUTPUT_WRITE_FAILED","message":"出力先フォルダが見つかりません。"})");
  EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace tavrel
