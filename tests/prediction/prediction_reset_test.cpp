// The prediction reset.
#include <gtest/gtest.h>

#include "weekly/reset.hpp"
#include "platform/files.hpp"
#include "stock_import/snapshot.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// fill_installation writes seven JSON files across the predictions, datasets and weekly folders
// and saves two stock snapshots. It also adds files to check against the reset: notes.txt, an
// interrupted .json.tmp rewrite, settings.json and a 32-byte key file.
class PredictionReset : public testing::DataDirTest {
 protected:
  void fill_installation() {
    for (const char* name : {"inventory_predictions/inventory_prediction_1.json",
                             "inventory_predictions/inventory_prediction_2.json",
                             "inventory_predictions/inventory_prediction_3.json",
                             "inventory_predictions/forecast_corrections.json", "receipt_datasets/a.json",
                             "receipt_datasets/b.json", "weekly_cockpit/weekly_run_1.json"}) {
      write_data_file(name, "{}");
    }
    for (const char* id : {"stock_snapshot_1", "stock_snapshot_2"}) {
      stock_import::StockSnapshot s;
      s.stock_snapshot_id = id;
      s.imported_at = "2026-05-01T00:00:00+00:00";
      s.source_file_basename = "zaiko.csv";
      s.source_file_hash = std::string(64, 'a');
      s.app_version = "1.2.3";
      ASSERT_TRUE(stock_import::save_stock_snapshot(data_dir() / "stock_snapshots", s));
    }
    write_data_file("receipt_datasets/notes.txt", "kept");
    write_data_file("weekly_cockpit/weekly_run_2.json.tmp", "{");
    write_data_file("settings.json", "{}");
    write_data_file("inventory_patient_key.bin", std::string(32, 'k'));
  }
  // Gives "" when the key file cannot be read, so a missing key never equals the old one.
  std::string key() const { return read_file(data_dir() / "inventory_patient_key.bin").value_or(""); }
  // On an error such as a missing folder, the iterator starts at its end, so the count is 0.
  std::size_t count(const char* folder) const {
    std::error_code ec;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(data_dir() / folder, ec), {}));
  }
};

TEST_F(PredictionReset, WithoutKeyRegenerationKeepsStockAndKey) {
  fill_installation();
  auto answer = call("reset_inventory_prediction_data", R"({"regenerateKey":false})");
  ASSERT_TRUE(answer.ok) << answer.json;
  // 3 snapshots, the forecast corrections, 2 datasets, 1 weekly run and its
  // interrupted rewrite.
  EXPECT_EQ(answer.json, R"({"success":true,"deletedSnapshotCount":8,"secretKeyRegenerated":false})");
  // Only notes.txt remains among the datasets, and both stock snapshots and the old key stay
  // untouched when regenerateKey is false.
  EXPECT_EQ(count("inventory_predictions"), 0u);
  EXPECT_EQ(count("receipt_datasets"), 1u);
  EXPECT_EQ(count("weekly_cockpit"), 0u);
  EXPECT_EQ(count("stock_snapshots"), 2u);
  EXPECT_EQ(key(), std::string(32, 'k'));
  EXPECT_TRUE(fs::exists(data_dir() / "settings.json"));
}

TEST_F(PredictionReset, WithKeyRegenerationAlsoClearsStockAndReplacesTheKey) {
  fill_installation();
  // Without the .tmp file the prediction side deletes 7 entries, and the two stock snapshots bring
  // the count to 9.
  fs::remove(data_dir() / "weekly_cockpit/weekly_run_2.json.tmp");
  auto answer = call("reset_inventory_prediction_data", R"({"regenerateKey":true})");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"({"success":true,"deletedSnapshotCount":9,"secretKeyRegenerated":true})");
  EXPECT_EQ(count("stock_snapshots"), 0u);
  EXPECT_EQ(key().size(), 32u);
  EXPECT_NE(key(), std::string(32, 'k'));
}

TEST_F(PredictionReset, EmptyInstallation) {
  EXPECT_EQ(call("reset_inventory_prediction_data", R"({"regenerateKey":false})").json,
            R"({"success":true,"deletedSnapshotCount":0,"secretKeyRegenerated":false})");
  // A call with no argument fails, so regenerateKey must always be passed.
  EXPECT_FALSE(call("reset_inventory_prediction_data").ok);  // the argument is required
}

// Steps run in the order snapshots, datasets, corrections, weekly, then stock and key only when
// regenerating. The powers of two make each sum show which counting steps ran: 1+2+4=7 without
// stock, 15 with it. Plain steps add nothing.
TEST(PredictionResetSteps, RunInOrderAndStopAtTheFirstFailure) {
  std::vector<std::string> ran;
  auto counting = [&](std::string name, std::uint64_t n) {
    return [&ran, name, n]() -> Result<std::uint64_t> {
      ran.push_back(name);
      return n;
    };
  };
  auto plain = [&](std::string name) {
    return [&ran, name]() -> Result<void> {
      ran.push_back(name);
      return {};
    };
  };
  PredictionResetSteps steps{counting("snapshots", 1), counting("datasets", 2), plain("corrections"),
                             counting("weekly", 4),    counting("stock", 8),    plain("key")};
  EXPECT_EQ(run_prediction_reset(steps, false).value(), (InventoryPredictionResetResult{true, 7, false}));
  EXPECT_EQ(ran, (std::vector<std::string>{"snapshots", "datasets", "corrections", "weekly"}));
  ran.clear();
  EXPECT_EQ(run_prediction_reset(steps, true).value(), (InventoryPredictionResetResult{true, 15, true}));
  EXPECT_EQ(ran.back(), "key");

  ran.clear();
  // With the datasets step failing, the reset returns that step's error message unchanged and runs
  // no later step.
  steps.clear_receipt_datasets = [&]() -> Result<std::uint64_t> {
    ran.push_back("datasets");
    return fail(ErrorCode::read_failed, "保存済み加工データを読み取れませんでした。");
  };
  auto failed = run_prediction_reset(steps, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "保存済み加工データを読み取れませんでした。");
  EXPECT_EQ(ran, (std::vector<std::string>{"snapshots", "datasets"}));
}

}  // namespace
}  // namespace tavrel
