// The weekly update through the dispatcher on the generated pharmacy: the
// stock check before anything is stored, a saved and returned run, and what
// a second week on the same files carries over.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "claims/claims_test_support.hpp"
#include "support/command_fixtures.hpp"
#include "prediction/snapshot_store.hpp"
#include "claims/dataset_storage.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoStock =
    "現在庫CSVが未インポートです。事前インポートで現在庫CSVを取り込んでください。";

class RunWeeklyCockpit : public testing::DataDirTest {
 protected:
  // A request over the pharmacy's own files for the whole of June 2024, long
  // enough to run short of stock; the saved dataset it names does not exist
  // and must be ignored.
  static Json request(std::optional<std::string> stock_id = std::nullopt) {
    const auto& set = testing::small_data_set();
    Json prediction =
        testing::prediction_request_json("2024-06-01", "2024-06-30", testing::small_set_own_files(),
                                         (set.root / set.master.csv_path).string(), {"receipt_dataset_gone"});
    Json r{{"prediction", prediction}};
    if (stock_id) r["stockSnapshotId"] = *stock_id;
    return r;
  }

  static CommandAnswer run(const Json& r) { return call("run_weekly_cockpit", Json{{"request", r}}.dump()); }

  static std::string import_stock() {
    const auto& set = testing::small_data_set();
    auto snapshot = testing::import_stock_with_inferred_columns((set.root / set.packages.stock_csv).string());
    return snapshot["stockSnapshotId"].get<std::string>();
  }


  // The first-time candidates among the rows that asked for an order.
  static std::set<std::string> first_candidate_keys(const Json& run) {
    std::set<std::string> keys;
    for (const auto& row : run["rows"]) {
      if (row["group"] != "no_action" && row["firstCandidate"].get<bool>()) {
        keys.insert(row["order"]["drugKey"].get<std::string>());
      }
    }
    return keys;
  }
};

TEST_F(RunWeeklyCockpit, WithoutTheStockSnapshotStopsBeforeThePrediction) {
  auto none = run(request());
  ASSERT_FALSE(none.ok);
  EXPECT_EQ(parse_json(none.json).value(), (Json{{"code", "PARSE_FAILED"}, {"message", kNoStock}}));
  EXPECT_FALSE(fs::exists(data_dir() / "receipt_datasets"));
  EXPECT_FALSE(fs::exists(data_dir() / "inventory_predictions"));
  EXPECT_FALSE(fs::exists(data_dir() / "weekly_cockpit"));

  // A named snapshot that does not exist is never replaced by another one.
  import_stock();
  auto unknown = run(request("stock_snapshot_gone"));
  ASSERT_FALSE(unknown.ok);
  EXPECT_EQ(parse_json(unknown.json).value()["message"], kNoStock);
  EXPECT_FALSE(fs::exists(data_dir() / "inventory_predictions"));
}

// A failure after the prediction keeps what the prediction stored and
// writes no run.
TEST_F(RunWeeklyCockpit, AFailureAfterThePredictionWritesNoRun) {
  import_stock();
  const fs::path usual = data_dir() / "order_recommendation" / "preferred_order_packages.json";
  fs::create_directories(usual.parent_path());
  std::ofstream(usual) << "{ not json";

  auto failed = run(request());
  ASSERT_FALSE(failed.ok) << failed.json;
  EXPECT_EQ(load_all_receipt_datasets(data_dir() / "receipt_datasets").value().size(), 1u);
  EXPECT_EQ(list_prediction_snapshots(data_dir() / "inventory_predictions")->size(), 1u);
  EXPECT_FALSE(fs::exists(data_dir() / "weekly_cockpit") && !fs::is_empty(data_dir() / "weekly_cockpit"));
  EXPECT_EQ(parse_json(call("get_latest_weekly_cockpit").json).value(), Json());
}

TEST_F(RunWeeklyCockpit, SavesAndReturnsTheRunThenCarriesItIntoTheNextWeek) {
  const std::string stock_id = import_stock();

  // Blank means the newest snapshot; the dataset the screen named is ignored.
  auto first = run(request("  "));
  ASSERT_TRUE(first.ok) << first.json;
  const Json week1 = parse_json(first.json).value();
  EXPECT_EQ(week1["conditions"]["stockSnapshotId"], stock_id);
  EXPECT_EQ(week1["conditions"]["highCostOrderAmountThreshold"], 10000.0);
  ASSERT_FALSE(week1["rows"].empty());
  const std::set<std::string> groups{"order_now", "needs_review", "no_action"};
  std::uint64_t counted = 0;
  for (const auto& row : week1["rows"]) {
    EXPECT_TRUE(groups.contains(row["group"].get<std::string>())) << row.dump();
    EXPECT_EQ(row["decision"]["status"], row["group"] == "no_action" ? "skipped" : "pending");
  }
  for (const char* key : {"orderNowCount", "needsReviewCount", "noActionCount"}) {
    counted += week1["summary"][key].get<std::uint64_t>();
  }
  EXPECT_EQ(counted, week1["rows"].size());
  EXPECT_TRUE(week1["dataQuality"].contains("status"));

  // The claims files became a dataset, whose statistics the run shows.
  auto stored = load_all_receipt_datasets(data_dir() / "receipt_datasets").value();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(week1["importSummary"]["newEventCount"], stored[0].import_summary.new_event_count);
  EXPECT_GT(week1["importSummary"]["newEventCount"].get<std::uint64_t>(), 0u);

  // The run on disk is the one answered.
  auto latest = call("get_latest_weekly_cockpit");
  ASSERT_TRUE(latest.ok) << latest.json;
  EXPECT_EQ(parse_json(latest.json).value(), week1);

  // A second week on the same files: nothing new to import, and the drugs
  // already put up for order are no longer first-time candidates.
  auto second = run(request());
  ASSERT_TRUE(second.ok) << second.json;
  const Json week2 = parse_json(second.json).value();
  EXPECT_NE(week2["id"], week1["id"]);
  EXPECT_EQ(load_all_receipt_datasets(data_dir() / "receipt_datasets").value().size(), 1u);
  EXPECT_EQ(list_prediction_snapshots(data_dir() / "inventory_predictions")->size(), 2u);
  EXPECT_EQ(week2["importSummary"]["newEventCount"], 0);
  EXPECT_EQ(week2["importSummary"]["duplicateEventCount"], 0);
  EXPECT_TRUE(week2["importSummary"]["pharmacyVerified"].get<bool>());
  EXPECT_FALSE(week2["importSummary"].contains("coverageStartDate") &&
               !week2["importSummary"]["coverageStartDate"].is_null());
  const auto week1_first = first_candidate_keys(week1);
  EXPECT_FALSE(week1_first.empty()) << week1["summary"].dump();
  for (const auto& key : first_candidate_keys(week2)) EXPECT_FALSE(week1_first.contains(key)) << key;
  EXPECT_EQ(parse_json(call("get_latest_weekly_cockpit").json).value()["id"], week2["id"]);
}

}  // namespace
}  // namespace tavrel
