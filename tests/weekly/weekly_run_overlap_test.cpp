// The weekly update reads what earlier weeks stored beside its own steps:
// failures of those readings still come in the update's order, nothing is
// stored when one of them fails before the prediction, and one that fails
// after it leaves the prediction's dataset and snapshot but no run.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "weekly/weekly_run_fixture.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

class WeeklyRunOverlap : public testing::WeeklyRunTest {
 protected:
  void write(const fs::path& relative, std::string_view text) const {
    fs::create_directories((data_dir() / relative).parent_path());
    std::ofstream(data_dir() / relative) << text;
  }

  std::size_t files_in(const char* folder) const {
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data_dir() / folder, ec)) count += entry.is_regular_file();
    return count;
  }
};

// Each case adds a failure to the ones before it that comes earlier in the
// update's order: the message is always the earliest one's, and neither the
// prediction nor the run is stored.
TEST_F(WeeklyRunOverlap, TheEarliestFailureInTheUpdatesOrderWins) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::vector<std::string> paths;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"the stock snapshots cannot be listed",
       [&] { write("stock_snapshots", "a file in place of the folder"); }, own_files(),
       "現在庫データ一覧を読み取れませんでした。"},
      {"a blocking input check before it", [] {}, {},
       "レセプトから予測に使える薬剤イベントを確認できません。入力データを確認してください。"},
      {"a saved dataset that does not parse before that",
       [&] { write("receipt_datasets/receipt_dataset_broken.json", "{ not json"); }, {},
       "保存済み加工データを解析できませんでした。: receipt_dataset_broken.json"},
      {"an earlier run that cannot be read first of all",
       [&] { fs::create_directories(data_dir() / "weekly_cockpit" / "weekly_cockpit_broken.json"); }, {},
       "週次在庫を読み込めませんでした。: weekly_cockpit_broken.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    auto stopped = run(request(c.paths));
    ASSERT_FALSE(stopped.ok) << stopped.json;
    EXPECT_EQ(parse_json(stopped.json).value()["message"], c.message);
    EXPECT_EQ(files_in("receipt_datasets"), fs::exists(data_dir() / "receipt_datasets") ? 1u : 0u);
    EXPECT_EQ(files_in("inventory_predictions"), 0u);
    EXPECT_EQ(files_in("weekly_cockpit"), 0u);
  }
}

// The earlier runs are awaited only where the prediction takes the saved
// datasets: one that cannot be read still stops the update before the
// prediction stores anything.
TEST_F(WeeklyRunOverlap, AnUnreadableEarlierRunStopsTheUpdateBeforeAnythingIsStored) {
  import_stock();
  fs::create_directories(data_dir() / "weekly_cockpit" / "weekly_cockpit_broken.json");
  auto stopped = run(request(own_files()));
  ASSERT_FALSE(stopped.ok) << stopped.json;
  EXPECT_EQ(parse_json(stopped.json).value()["message"], "週次在庫を読み込めませんでした。: weekly_cockpit_broken.json");
  EXPECT_EQ(files_in("receipt_datasets"), 0u);
  EXPECT_EQ(files_in("inventory_predictions"), 0u);
  EXPECT_EQ(files_in("weekly_cockpit"), 0u);
}

// The stored snapshots are read for the review from the start, yet a damaged
// one fails the update only where the review reads them: after the
// prediction, which keeps its dataset and snapshot, and before any run.
TEST_F(WeeklyRunOverlap, ASnapshotReadAheadFailsAfterThePrediction) {
  import_stock();
  write("inventory_predictions/inventory_prediction_broken.json", "{ not json");
  auto stopped = run(request(own_files()));
  ASSERT_FALSE(stopped.ok) << stopped.json;
  EXPECT_EQ(parse_json(stopped.json).value()["message"],
            "保存済み予測データを解析できませんでした。: inventory_prediction_broken.json");
  EXPECT_EQ(files_in("receipt_datasets"), 1u);
  EXPECT_EQ(files_in("inventory_predictions"), 2u);  // the damaged one and the prediction's
  EXPECT_EQ(files_in("weekly_cockpit"), 0u);
}

}  // namespace
}  // namespace tavrel
