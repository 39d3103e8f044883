// The weekly update reads the saved claims datasets once for its listing, its
// input check and its prediction; each must get what the listing, the
// data-quality command and the prediction get when each reads the folder
// itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "claims/claims_test_support.hpp"
#include "support/command_fixtures.hpp"
#include "data_quality/data_quality_command.hpp"
#include "claims/dataset_storage.hpp"
#include "weekly/weekly_saved_datasets.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

class WeeklySavedDatasetsTest : public testing::DataDirTest {
 protected:
  fs::path dataset_dir() const { return data_dir() / "receipt_datasets"; }

  // The request a weekly update makes: every reusable dataset, newest first.
  static InventoryPredictionRequest request(const std::vector<std::string>& paths, const std::string& master,
                                            const std::vector<ReceiptDatasetSummary>& listing) {
    std::vector<std::string> ids;
    for (const auto& d : listing) {
      if (d.reusable_for_prediction) ids.push_back(d.id);
    }
    auto json = testing::prediction_request_json("2024-07-01", "2024-07-07", paths, master, ids);
    // Read from its text, as the dispatcher reads a request.
    auto read = read_json<InventoryPredictionRequest>(parse_json(json.dump()).value());
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message);
    return read.value_or(InventoryPredictionRequest{});
  }
};

TEST_F(WeeklySavedDatasetsTest, OneReadingAnswersAsTheFolderReadEachTime) {
  const auto& set = testing::small_data_set();
  const std::string master = (set.root / set.master.csv_path).string();
  std::map<std::string, std::vector<std::string>> own_by_month;
  std::vector<std::string> others, all;
  for (const auto& f : set.claims_files) {
    const std::string path = (set.root / f.relative_path).string();
    all.push_back(path);
    if (f.copy_of) continue;
    if (f.pharmacy == set.claims_files.front().pharmacy) {
      own_by_month[f.month].push_back(path);
    } else {
      others.push_back(path);
    }
  }
  ASSERT_EQ(own_by_month.size(), 3u);
  ASSERT_FALSE(others.empty());
  const auto& first = own_by_month.begin()->second;
  const auto& second = std::next(own_by_month.begin())->second;
  const auto& third = std::prev(own_by_month.end())->second;

  // Two months stored by two predictions, one dataset each, and a copy of
  // the first dataset's file made by hand.
  for (const auto* month : {&first, &second}) {
    auto stored = call("predict_inventory",
                       Json{{"request", testing::prediction_request_json("2024-07-01", "2024-07-07", *month, master)}}
                           .dump());
    ASSERT_TRUE(stored.ok) << stored.json;
  }
  auto listed = list_receipt_datasets(dataset_dir()).value();
  ASSERT_EQ(listed.size(), 2u);
  fs::copy_file(dataset_dir() / (listed.back().id + ".json"), dataset_dir() / "receipt_dataset_copy.json");

  const struct {
    const char* name;
    std::vector<std::string> paths;
    std::string issue;  // one the report must hold, so that the case tells
  } cases[] = {
      {"a stored month again", second, "DUPLICATE_RECEIPT_FILE"},
      {"a new month", third, "DRUG_MASTER_NOT_FOUND"},
      {"another pharmacy", others, "PHARMACY_DATA_MISMATCH"},
      {"every file", all, "PHARMACY_DATA_MISMATCH"},
      {"no file", {}, "DRUG_MASTER_NOT_FOUND"},
  };
  auto read = WeeklySavedDatasets::read(dataset_dir());
  ASSERT_TRUE(read.has_value()) << read.error().message;
  const auto& saved = *read;
  EXPECT_EQ(saved.listing(), list_receipt_datasets(dataset_dir()).value());
  // As the update hands them to the check: the merged events where made.
  WholeDatasets wholes;
  const auto columns = saved.merged_event_columns(wholes);
  const auto merged = columns ? std::nullopt : saved.merged_events(wholes);
  auto for_quality = [&](const std::vector<std::string>& ids) {
    return saved.for_quality(ids, columns ? &*columns : nullptr, merged ? &*merged : nullptr, wholes);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto q = request(c.paths, master, saved.listing());
    ASSERT_EQ(q.saved_dataset_ids.size(), 3u);
    auto expected = data_quality::analyze_inventory_data_quality(q);
    ASSERT_TRUE(expected.has_value()) << expected.error().message;
    auto inputs = for_quality(q.saved_dataset_ids);
    ASSERT_TRUE(inputs.has_value()) << inputs.error().message;
    const ClaimsDrugMaster drug_master = load_claims_drug_master(q.drug_master_path);
    const ClaimsIntake intake =
        take_in_claims(q.file_paths, load_or_create_secret_key().value(), drug_master.master, IntakeEvents::with);
    auto over = data_quality::analyze_inventory_data_quality_over(
        q, *inputs, intake, data_quality::quality_claims_of(intake, drug_master));
    ASSERT_TRUE(over.has_value()) << over.error().message;
    EXPECT_EQ(to_json_text(*over).value(), to_json_text(*expected).value());
    EXPECT_NE(to_json_text(*over).value().find("\"" + c.issue + "\""), std::string::npos) << to_json_text(*over).value();
  }

  // A named dataset without a file fails as reading it by id fails.
  auto q = request(second, master, saved.listing());
  q.saved_dataset_ids.push_back("receipt_dataset_gone");
  auto missing = for_quality(q.saved_dataset_ids);
  ASSERT_FALSE(missing.has_value());
  auto direct = data_quality::analyze_inventory_data_quality(q);
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(missing.error(), direct.error());

  // The same reading hands the prediction its datasets as the prediction's
  // own reading of the folder would, the file copied by hand included.
  auto texts = [](const auto& datasets) {
    std::vector<std::string> out;
    for (const auto& d : datasets) {
      if constexpr (std::is_same_v<std::decay_t<decltype(d)>, SharedDataset>) {
        out.push_back(serialize_dataset(*d).value());
      } else {
        out.push_back(serialize_dataset(d).value());
      }
    }
    return out;
  };
  auto all_read = load_all_receipt_datasets(dataset_dir());
  ASSERT_TRUE(all_read.has_value()) << all_read.error().message;
  ASSERT_EQ(all_read->size(), 3u);
  auto taken = saved.all(wholes);
  ASSERT_TRUE(taken.has_value()) << taken.error().message;
  EXPECT_EQ(texts(*taken), texts(*all_read));

  // A file renamed by hand names a dataset the folder no longer holds: both
  // fail alike.
  fs::rename(dataset_dir() / (listed.front().id + ".json"), dataset_dir() / "receipt_dataset_renamed.json");
  auto renamed = WeeklySavedDatasets::read(dataset_dir());
  ASSERT_TRUE(renamed.has_value()) << renamed.error().message;
  WholeDatasets renamed_wholes;
  auto taken_renamed = renamed->all(renamed_wholes);
  auto loaded_renamed = load_all_receipt_datasets(dataset_dir());
  ASSERT_FALSE(loaded_renamed.has_value());
  ASSERT_FALSE(taken_renamed.has_value());
  EXPECT_EQ(taken_renamed.error(), loaded_renamed.error());
}

// What one step of the update reads whole, the later steps take from the
// update instead of reading it again: the reading made after the prediction
// stored a dataset reads that one alone, and the review's events are made of
// the columns made before with it, or of the merge made before with it.
TEST_F(WeeklySavedDatasetsTest, WhatOneStepReadsWholeTheStepsAfterTake) {
  const auto& set = testing::small_data_set();
  const std::string master = (set.root / set.master.csv_path).string();
  std::map<std::string, std::vector<std::string>> own_by_month;
  for (const auto& f : set.claims_files) {
    if (!f.copy_of && f.pharmacy == set.claims_files.front().pharmacy) {
      own_by_month[f.month].push_back((set.root / f.relative_path).string());
    }
  }
  ASSERT_EQ(own_by_month.size(), 3u);
  auto store = [&](const std::vector<std::string>& month) {
    auto stored = call("predict_inventory",
                       Json{{"request", testing::prediction_request_json("2024-07-01", "2024-07-07", month, master)}}
                           .dump());
    ASSERT_TRUE(stored.ok) << stored.json;
  };
  store(own_by_month.begin()->second);
  store(std::next(own_by_month.begin())->second);

  auto before = WeeklySavedDatasets::read(dataset_dir());
  ASSERT_TRUE(before.has_value()) << before.error().message;
  WholeDatasets wholes;
  // No merge is kept yet: the columns are made from both datasets whole.
  auto columns = before->merged_event_columns(wholes);
  ASSERT_TRUE(columns);
  EXPECT_EQ(wholes.by_head.size(), 2u);
  const auto merged = before->merged_events(wholes);
  ASSERT_TRUE(merged);
  EXPECT_EQ(wholes.by_head.size(), 2u);
  auto read_before = before->all(wholes);
  ASSERT_TRUE(read_before.has_value());

  // Nothing stored since: no review's events of the columns, which stay.
  auto unchanged = before->read_again();
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_FALSE(before->take_review_events_for(*unchanged, columns, wholes));
  EXPECT_FALSE(before->merged_events_of(*merged, *unchanged, wholes));
  EXPECT_TRUE(columns);

  store(std::prev(own_by_month.end())->second);
  auto after = before->read_again();
  ASSERT_TRUE(after.has_value());
  auto read_after = after->all(wholes);
  ASSERT_TRUE(read_after.has_value());
  EXPECT_EQ(wholes.by_head.size(), 3u);
  ASSERT_EQ(read_after->size(), 3u);
  for (const auto& dataset : *read_before) {
    EXPECT_NE(std::find(read_after->begin(), read_after->end(), dataset), read_after->end()) << dataset->id;
  }
  std::vector<std::string> texts, loaded;
  for (const auto& d : *read_after) texts.push_back(serialize_dataset(*d).value());
  const auto all_loaded = load_all_receipt_datasets(dataset_dir());
  ASSERT_TRUE(all_loaded.has_value());
  for (const auto& d : *all_loaded) loaded.push_back(serialize_dataset(d).value());
  EXPECT_EQ(texts, loaded);

  // The merge made before with the new dataset's merged onto it is the merge
  // of all three.
  const auto merged_after = before->merged_events_of(*merged, *after, wholes);
  ASSERT_TRUE(merged_after);
  WholeDatasets fresh;
  const auto merged_anew = after->merged_events(fresh);
  ASSERT_TRUE(merged_anew);
  ASSERT_EQ(merged_after->size(), merged_anew->size());
  for (std::size_t i = 0; i < merged_after->size(); ++i) EXPECT_EQ(*(*merged_after)[i], *(*merged_anew)[i]) << i;

  // The columns are given up for the review's events; nothing more is read.
  EXPECT_TRUE(before->take_review_events_for(*after, columns, wholes));
  EXPECT_FALSE(columns);
  EXPECT_EQ(wholes.by_head.size(), 3u);
}

}  // namespace
}  // namespace tavrel
