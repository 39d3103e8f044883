// Pins the whole prediction's output on the generated "small" data set: the
// answer (rows, summary, warnings, errors) and the processed events, as JSON,
// bit for bit. Any change to the reading, the keyed identifiers or the
// arithmetic shows here first. Set TAVREL_PIN_DUMP to a folder to get each
// case's JSON there when a pin moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data_set.hpp"
#include "claims/patient_key.hpp"
#include "prediction/prediction_fixtures.hpp"
#include "prediction/prediction_pipeline.hpp"
#include "platform/crypto.hpp"
#include "platform/json.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

class PinnedPipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new std::filesystem::path(testing::make_temp_dir("tavrel-pinned"));
    auto set = datagen::generate_data_set({*datagen::profile_named("small"), 1}, *root_ / "data");
    ASSERT_TRUE(set.has_value()) << set.error();
    paths_ = new std::vector<std::string>();
    for (const auto& file : set->claims_files) paths_->push_back((set->root / file.relative_path).string());
    std::sort(paths_->begin(), paths_->end());
    auto master = load_drug_master((set->root / set->master.csv_path).string());
    ASSERT_TRUE(master.has_value());
    master_ = new std::optional<DrugMaster>(std::move(*master));
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(*root_, ec);
    delete root_;
    delete paths_;
    delete master_;
  }

  static InventoryPredictionRequest request(const char* start, const char* end, std::uint8_t months) {
    InventoryPredictionRequest r;
    r.prediction_start_date = start;
    r.prediction_end_date = end;
    r.history_months = months;
    r.early_window_days = 3;
    r.late_window_days = 4;
    r.include_prn = true;
    r.include_topical_only = true;
    r.business_day_adjustment = true;
    r.business_days = {true, true, true, true, true, true, false};
    r.safety_factors = {1.1, 1.25, 1.5};
    r.file_paths = *paths_;
    return r;
  }

  // The run as JSON, without the one value that depends on the clock.
  static std::string pinned_text(const char* name, PredictionRun run) {
    for (auto& row : run.response.rows) row.generated_at.clear();
    const std::string text =
        *to_json_text(run.response) + "\n" + *to_json_text(run.processed_events) + "\n";
    if (const char* dump = std::getenv("TAVREL_PIN_DUMP")) {
      std::ofstream(std::filesystem::path(dump) / (std::string(name) + ".json"), std::ios::binary) << text;
    }
    return text;
  }

  static inline std::filesystem::path* root_ = nullptr;
  static inline std::vector<std::string>* paths_ = nullptr;
  static inline std::optional<DrugMaster>* master_ = nullptr;
};

TEST_F(PinnedPipeline, OutputIsUnchangedBitForBit) {
  SecretKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::vector<StoredInventoryEvent> none;

  struct Case {
    const char* name;
    InventoryPredictionRequest request;
    bool with_master;
    bool with_stored;  // the same files read once before and passed as stored events
    std::size_t rows;
    std::size_t processed;
    const char* sha256;
  };
  auto learning_off = request("2024-07-01", "2024-07-07", 3);
  learning_off.use_visit_cycle_learning = false;
  learning_off.include_prn = false;
  learning_off.business_day_adjustment = false;
  const Case cases[] = {
      {"three months, no master", request("2024-07-01", "2024-07-07", 3), false, false, 8, 138,
       "8469bafffc464e421d5d5fa881e9e890b9610c0aa5a8e8fcd05410c5822d1923"},
      {"six months, master", request("2024-07-01", "2024-07-14", 6), true, false, 8, 138,
       "9aea07dad9e59910ee0bcc518d87c154941ad51870319acf1f638118f1cd7744"},
      {"one month falls back to the latest", request("2024-08-01", "2024-08-31", 1), true, false, 0, 40,
       "2183ebcb9b000b8984fb8f10d11f087871beb9e724be1146d7d39cf5fa8d43ac"},
      {"stored events read again", request("2024-07-01", "2024-07-07", 3), true, true, 7, 138,
       "bf941d6fda886d3f8866352b50fd329ace4765339532c7e57aa0baf4c3d2a8a9"},
      {"learning and as-needed off", learning_off, true, false, 7, 138,
       "2b3b1b8b458c5ce22615752486497b4e6d73c55c005e5813e98e12f409fb3842"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<DrugMaster> no_master;
    const auto& master = c.with_master ? *master_ : no_master;
    std::vector<StoredInventoryEvent> stored;
    if (c.with_stored) stored = extract_stored_inventory_events(*paths_, master, key).events;
    // The version written into the pinned texts: this test's own, whatever the program's.
    auto run = testing::run_request(c.request, master, key, c.with_stored ? stored : none, "0.1.8", {}, {});
    EXPECT_EQ(run.response.rows.size(), c.rows);
    EXPECT_EQ(run.processed_events.size(), c.processed);
    EXPECT_EQ(sha256_hex(pinned_text(c.name, std::move(run))), c.sha256);
  }
}

}  // namespace
}  // namespace tavrel
