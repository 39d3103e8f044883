// The weekly update's stops and fallbacks through the dispatcher on the
// generated pharmacy: a blocking data-quality report, a prediction that
// answers without success, the import statistics of a week that brought no
// new claims file, and the package reasons with and without a package master.
#include <gtest/gtest.h>

#include <fstream>

#include "weekly/weekly_run_fixture.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoPackage = "HOTコードの包装候補を照合できません。";
constexpr const char* kNoBarcode = "販売包装単位コードがなく、バーコードを作成できません。";

class WeeklyRunStops : public testing::WeeklyRunTest {
 protected:
  static std::string copied_file() {
    const auto& set = testing::small_data_set();
    for (const auto& f : set.claims_files) {
      if (f.copy_of) return (set.root / f.relative_path).string();
    }
    ADD_FAILURE() << "the small data set has no copied claims file";
    return {};
  }




  static void import_package_master() {
    const auto& set = testing::small_data_set();
    auto imported = call("import_hot_code_master_command",
                         Json{{"filePath", (set.root / set.packages.hot_zip).string()}}.dump());
    ASSERT_TRUE(imported.ok) << imported.json;
  }

  // Nothing of the prediction or the run was stored.
  void expect_nothing_stored() const {
    for (const char* folder : {"receipt_datasets", "inventory_predictions", "weekly_cockpit"}) {
      EXPECT_TRUE(!fs::exists(data_dir() / folder) || fs::is_empty(data_dir() / folder)) << folder;
    }
  }

  static std::vector<Json> reviewed_rows(const Json& run) {
    std::vector<Json> rows;
    for (const auto& row : run["rows"]) {
      if (row["group"] != "no_action") rows.push_back(row);
    }
    return rows;
  }

  static bool has_reason(const Json& row, std::string_view reason) {
    for (const auto& r : row["reasons"]) {
      if (r == reason) return true;
    }
    return false;
  }
};

// A blocking report stops the run with its first blocking issue's message,
// before the stock check and before anything is stored.
TEST_F(WeeklyRunStops, BlockingDataQualityStopsTheRun) {
  const fs::path broken = root() / "gone.cyo";  // never written
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no claims at all", {}, "レセプトから予測に使える薬剤イベントを確認できません。入力データを確認してください。"},
      {"an unreadable file among good ones", own_files(),
       "読み取れない.cyoファイルがあります。該当ファイルを除外するか形式を確認してください。"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.paths.empty()) c.paths.push_back(broken.string());
    auto stopped = run(request(c.paths));
    ASSERT_FALSE(stopped.ok) << stopped.json;
    EXPECT_EQ(parse_json(stopped.json).value(), (Json{{"code", "PARSE_FAILED"}, {"message", c.message}}));
    expect_nothing_stored();
  }
}

// A prediction answering success false stops the run with its first error.
TEST_F(WeeklyRunStops, APredictionWithoutSuccessStopsTheRun) {
  import_stock();
  struct Case {
    const char* name;
    const char* key;
    int value;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"early window of 31 days", "earlyWindowDays", 31, "予測ウィンドウの前倒し日数・遅れ日数は0〜30日で指定してください。"},
      {"two history months", "historyMonths", 2, "履歴月数は1、3、6のいずれかで指定してください。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json r = request(own_files());
    r["prediction"][c.key] = c.value;
    auto stopped = run(r);
    ASSERT_FALSE(stopped.ok) << stopped.json;
    EXPECT_EQ(parse_json(stopped.json).value(), (Json{{"code", "PARSE_FAILED"}, {"message", c.message}}));
    expect_nothing_stored();
  }
}

// A week whose files were all taken in before has no new dataset: the run
// shows no events and the data-quality report's count of repeated files.
TEST_F(WeeklyRunStops, AWeekWithoutNewFilesCountsTheRepeatedFiles) {
  import_stock();
  auto paths = own_files();
  paths.push_back(copied_file());
  auto first = run(request(paths));
  ASSERT_TRUE(first.ok) << first.json;
  // The new dataset's own statistics: the copy is its only repeated file.
  EXPECT_EQ(parse_json(first.json).value()["importSummary"]["duplicateFileCount"], 1);

  auto again = run(request(paths));
  ASSERT_TRUE(again.ok) << again.json;
  const Json week = parse_json(again.json).value();
  Json duplicate_issue;
  for (const auto& issue : week["dataQuality"]["issues"]) {
    if (issue["code"] == "DUPLICATE_RECEIPT_FILE") duplicate_issue = issue;
  }
  ASSERT_TRUE(duplicate_issue.is_object()) << week["dataQuality"].dump();
  EXPECT_EQ(duplicate_issue["count"], paths.size());
  EXPECT_EQ(week["importSummary"], (Json{{"newEventCount", 0},
                                         {"duplicateEventCount", 0},
                                         {"updatedEventCount", 0},
                                         {"duplicateFileCount", paths.size()},
                                         {"coverageStartDate", nullptr},
                                         {"coverageEndDate", nullptr},
                                         {"pharmacyVerified", true}}));
}

// Without a package master every row up for review lacks a package and a
// bar code; with the imported master the rows carry its packages, and the
// bar-code reason is left to packages without a sales package unit code.
TEST_F(WeeklyRunStops, PackageReasonsFollowThePackageMaster) {
  import_stock();
  auto without = run(request(own_files()));
  ASSERT_TRUE(without.ok) << without.json;
  const auto bare = reviewed_rows(parse_json(without.json).value());
  ASSERT_FALSE(bare.empty());
  for (const auto& row : bare) {
    EXPECT_TRUE(row["order"]["selectedPackage"].is_null());
    EXPECT_TRUE(has_reason(row, kNoPackage) && has_reason(row, kNoBarcode)) << row["reasons"].dump();
  }

  import_package_master();
  auto with = run(request(own_files()));
  ASSERT_TRUE(with.ok) << with.json;
  const Json week = parse_json(with.json).value();
  std::size_t packaged = 0;
  for (const auto& row : reviewed_rows(week)) {
    const Json& package = row["order"]["selectedPackage"];
    const bool has_package = package.is_object();
    packaged += has_package;
    EXPECT_EQ(has_reason(row, kNoPackage), !has_package) << row.dump();
    const bool bar_code = has_package && package["salesPackageUnitCode"].is_string() &&
                          !package["salesPackageUnitCode"].get<std::string>().empty();
    EXPECT_EQ(has_reason(row, kNoBarcode), !bar_code) << row.dump();
  }
  EXPECT_GT(packaged, 0u) << week["summary"].dump();
}

}  // namespace
}  // namespace tavrel
