// The prediction command through the dispatcher on the generated pharmacy:
// what it stores, what it reuses, and which failure answers first. Also the
// export and the order recommendation, which prepare the same inputs.
#include <gtest/gtest.h>

#include "records/app_data.hpp"
#include "claims/claims_test_support.hpp"
#include "support/command_fixtures.hpp"
#include "claims/patient_key.hpp"
#include "prediction/predict_command.hpp"
#include "prediction/prediction_fixtures.hpp"
#include "prediction/prediction_pipeline.hpp"
#include "prediction/reusable_events.hpp"
#include "prediction/snapshot_store.hpp"
#include "platform/files.hpp"
#include "prediction/prediction_store_fixtures.hpp"
#include "claims/dataset_storage.hpp"
#include "claims/import_fingerprints.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRepeatedFiles =
    "同じ内容の.cyoは保存済み加工データに再登録せず、今回の予測計算だけに使いました。";

class PredictInventory : public testing::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    const auto& set = testing::small_data_set();
    for (const auto& f : set.claims_files) {
      const std::string path = (set.root / f.relative_path).string();
      if (f.relative_path.find("other_pharmacy") != std::string::npos) {
        other_ = path;
      } else if (f.copy_of) {
        copy_ = path;
      } else {
        by_month_[f.month].push_back(path);
      }
    }
    master_ = (set.root / set.master.csv_path).string();
  }

  // The pharmacy's own files of the given months (1 to 3), in month order.
  std::vector<std::string> months(std::initializer_list<int> which) const {
    std::vector<std::string> paths;
    for (int m : which) {
      auto it = std::next(by_month_.begin(), m - 1);
      paths.insert(paths.end(), it->second.begin(), it->second.end());
    }
    return paths;
  }

  // A request for the first week of June 2024, three history months.
  Json request(const std::vector<std::string>& paths, std::vector<std::string> datasets = {},
               std::vector<std::string> snapshots = {}) const {
    return testing::prediction_request_json("2024-06-01", "2024-06-07", paths, master_, datasets, snapshots);
  }

  // The answer as JSON: the response, or the {"code","message"} of a failure.
  static Json predict(const Json& request) {
    return parse_json(call("predict_inventory", Json{{"request", request}}.dump()).json).value();
  }
  std::vector<ReceiptDataset> datasets() const {
    return load_all_receipt_datasets(data_dir() / "receipt_datasets").value();
  }
  std::size_t snapshot_count() const { return list_prediction_snapshots(data_dir() / "inventory_predictions")->size(); }
  static std::vector<std::string> codes(const Json& warnings) {
    std::vector<std::string> out;
    for (const auto& w : warnings) out.push_back(w["code"].get<std::string>());
    return out;
  }
  // The warning of repeated claims files, or null.
  static Json repeated_files_warning(const Json& answer) {
    for (const auto& w : answer["warnings"]) {
      if (w["message"] == kRepeatedFiles) return w;
    }
    return nullptr;
  }

  std::map<std::string, std::vector<std::string>> by_month_;
  std::string copy_;
  std::string other_;
  std::string master_;
};

TEST_F(PredictInventory, StoresADatasetAndASnapshotThenReusesThem) {
  Json first = predict(request(months({1, 2})));
  ASSERT_TRUE(first["success"].get<bool>()) << first.dump();
  EXPECT_TRUE(first["errors"].empty());
  EXPECT_FALSE(first["rows"].empty());
  EXPECT_EQ(first["summary"]["warningCount"], first["warnings"].size());
  EXPECT_TRUE(repeated_files_warning(first).is_null());
  ASSERT_TRUE(first["snapshotId"].is_string());

  auto stored = datasets();
  ASSERT_EQ(stored.size(), 1u);
  const ReceiptDataset dataset = stored[0];
  EXPECT_EQ(dataset.source, ReceiptDatasetSource::inventory_prediction);
  EXPECT_EQ(dataset.judgement_period, "直近3か月 / 発注対象 2024-06-01〜2024-06-07 / 前倒し0日・遅れ0日");
  EXPECT_EQ(dataset.input_file_count, 4u);
  EXPECT_EQ(dataset.processed_file_count, 4u);
  EXPECT_EQ(dataset.file_fingerprints.size(), 4u);
  EXPECT_EQ(dataset.error_count, 0u);
  EXPECT_EQ(dataset.warning_count, first["warnings"].size());
  EXPECT_FALSE(dataset.output_csv_file_name);
  EXPECT_FALSE(dataset.adopted_drug_rows.empty());
  EXPECT_FALSE(dataset.inventory_events.empty());
  ASSERT_TRUE(dataset.pharmacy_fingerprint);
  EXPECT_TRUE(dataset.import_summary.pharmacy_verified);
  EXPECT_EQ(dataset.import_summary.new_event_count, dataset.inventory_events.size());

  auto snapshot =
      read_prediction_snapshot(data_dir() / "inventory_predictions", first["snapshotId"].get<std::string>());
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->reusable_for_prediction);
  EXPECT_EQ(snapshot->rows.size(), first["rows"].size());
  EXPECT_EQ(snapshot->warning_count, first["warnings"].size());

  // The third month with a stored file and a copy of it: both recognised,
  // used for the computation only; the saved dataset joins the run.
  std::vector<std::string> selection = months({3});
  selection.push_back(months({1})[0]);
  selection.push_back(copy_);
  Json second = predict(request(selection, {dataset.id}));
  ASSERT_TRUE(second["success"].get<bool>()) << second.dump();
  EXPECT_EQ(repeated_files_warning(second), (Json{{"code", "INVENTORY_DUPLICATE_EVENT_SKIPPED"},
                             {"message", kRepeatedFiles},
                             {"fileName", nullptr},
                             {"count", 2}}));
  EXPECT_EQ(second["summary"]["inputFileCount"], 3);  // the copy is read once
  EXPECT_GT(second["summary"]["extractedEventCount"].get<std::size_t>(), dataset.inventory_events.size());
  stored = datasets();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].input_file_count, 2u);  // the third month's files alone
  EXPECT_EQ(stored[1].file_fingerprints.size(), 2u);
  EXPECT_EQ(stored[1].import_summary.duplicate_file_count, 2u);
  EXPECT_EQ(stored[1].import_summary,
            receipt_import_summary(stored[1].inventory_events,
                                   existing_contents_of(refs_of(dataset.inventory_events)), 2, true));
  EXPECT_EQ(snapshot_count(), 2u);

  // Every file already stored: still computed, no new dataset, a snapshot.
  Json third = predict(request(months({1, 2, 3})));
  ASSERT_TRUE(third["success"].get<bool>()) << third.dump();
  EXPECT_EQ(repeated_files_warning(third)["count"], 6);
  EXPECT_EQ(datasets().size(), 2u);
  EXPECT_EQ(snapshot_count(), 3u);

  // A snapshot's processed events stand in for files; named together with a
  // dataset, only the dataset counts (an unknown snapshot is not looked at).
  Json from_snapshot = predict(request({}, {}, {first["snapshotId"].get<std::string>()}));
  ASSERT_TRUE(from_snapshot["success"].get<bool>()) << from_snapshot.dump();
  EXPECT_EQ(from_snapshot["summary"]["extractedEventCount"], snapshot->processed_event_count);
  // Snapshots are not merged: one named twice brings each event twice, and
  // the run counts every repeat as an identical one and answers as once.
  const std::string first_id = first["snapshotId"].get<std::string>();
  Json twice = predict(request({}, {}, {first_id, first_id}));
  ASSERT_TRUE(twice["success"].get<bool>()) << twice.dump();
  EXPECT_EQ(twice["summary"]["extractedEventCount"], 2 * snapshot->processed_event_count);
  auto without_times = [](Json rows) {
    for (auto& row : rows) row.erase("generatedAt");
    return rows;
  };
  EXPECT_EQ(without_times(twice["rows"]), without_times(from_snapshot["rows"]));
  Json identical_repeats = nullptr;
  for (const auto& w : twice["warnings"]) {
    if (w["message"] == "同一患者・同一薬剤・同一調剤日・同一日数・同一数量の重複候補を集計から除外しました。") identical_repeats = w;
  }
  EXPECT_EQ(identical_repeats["count"], snapshot->processed_event_count);
  Json datasets_only = predict(request({}, {dataset.id}));
  Json both = predict(request({}, {dataset.id}, {"inventory_prediction_gone"}));
  ASSERT_TRUE(both["success"].get<bool>()) << both.dump();
  EXPECT_EQ(both["rows"].size(), datasets_only["rows"].size());
  EXPECT_EQ(both["summary"]["extractedEventCount"], datasets_only["summary"]["extractedEventCount"]);
  EXPECT_GT(both["summary"]["extractedEventCount"].get<std::size_t>(), 0u);
  EXPECT_EQ(datasets().size(), 2u);
}

TEST_F(PredictInventory, ARunWithErrorsStoresNothing) {
  struct Case {
    const char* name;
    Json request;
    const char* error_code;
  };
  Json missing_master = request(months({1, 2}));
  missing_master["drugMasterPath"] = (fs::path(master_).parent_path() / "missing.csv").string();
  Json twelve_months = request(months({1}));
  twelve_months["historyMonths"] = 12;
  Json reversed = request(months({1}));
  reversed["predictionEndDate"] = "2024-05-01";
  // Approved seasonal demand needs a valid period, so the check only reaches
  // the computation with that switch off.
  reversed["useApprovedSeasonalCorrections"] = false;
  const Case cases[] = {{"missing drug master", missing_master, "FILE_NOT_FOUND"},
                        {"history months", twelve_months, "INVALID_HISTORY_MONTHS"},
                        {"period", reversed, "INVALID_PREDICTION_PERIOD"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json answer = predict(c.request);
    ASSERT_TRUE(answer.contains("success")) << answer.dump();
    EXPECT_FALSE(answer["success"].get<bool>());
    ASSERT_EQ(answer["errors"].size(), 1u);
    EXPECT_EQ(answer["errors"][0]["code"], c.error_code);
    EXPECT_EQ(answer["summary"]["errorCount"], 1);
    EXPECT_TRUE(answer["snapshotId"].is_null());
  }
  // With the seasonal switch on, the reversed period ends the command at once.
  reversed["useApprovedSeasonalCorrections"] = true;
  auto refused = call("predict_inventory", Json{{"request", reversed}}.dump());
  EXPECT_EQ(refused.json, R"({"code":"PARSE_FAILED","message":"発注対象期間の開始日と終了日を確認してください。"})");
  // The run without its master still computes rows, unnamed.
  Json without_master = predict(missing_master);
  EXPECT_EQ(without_master["errors"][0]["message"], "医薬品マスターが見つかりません。");
  EXPECT_EQ(without_master["errors"][0]["fileName"], "missing.csv");
  EXPECT_FALSE(without_master["rows"].empty());
  EXPECT_FALSE(fs::exists(data_dir() / "receipt_datasets"));
  EXPECT_FALSE(fs::exists(data_dir() / "inventory_predictions"));
}

// A period date that is no date is answered as the period, whether the
// approved seasonal demand (which reads the dates first) is asked for or not.
TEST_F(PredictInventory, AnUnreadablePeriodDateIsAnsweredAsThePeriod) {
  const std::string period = "発注対象期間はYYYY-MM-DD形式で、終了日が開始日以降になるよう指定してください。";
  struct Case {
    const char* key;
    const char* date;
  };
  const Case cases[] = {{"predictionStartDate", "2024-13-45"}, {"predictionStartDate", "x"},
                        {"predictionStartDate", "2024-02-30"}, {"predictionStartDate", "2024-6-1"},
                        {"predictionEndDate", "2024-06-31"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.date);
    Json with_seasonal = request(months({1}));
    with_seasonal[c.key] = c.date;
    with_seasonal["useApprovedSeasonalCorrections"] = true;
    const Json refused{{"code", "PARSE_FAILED"}, {"message", period}};
    EXPECT_EQ(call("predict_inventory", Json{{"request", with_seasonal}}.dump()).json, refused.dump());
    Json without = with_seasonal;
    without["useApprovedSeasonalCorrections"] = false;
    Json answer = predict(without);
    ASSERT_EQ(answer["errors"].size(), 1u) << answer.dump();
    EXPECT_EQ(answer["errors"][0]["code"], "INVALID_PREDICTION_PERIOD");
    EXPECT_EQ(answer["errors"][0]["message"], period);
  }
  EXPECT_FALSE(fs::exists(data_dir() / "receipt_datasets"));
  EXPECT_FALSE(fs::exists(data_dir() / "inventory_predictions"));
}

TEST_F(PredictInventory, PreparationFailuresAnswerBeforeAnythingIsComputed) {
  // A stored dataset of the pharmacy, and a snapshot without events.
  ASSERT_TRUE(predict(request(months({1})))["success"].get<bool>());
  const std::string dataset_id = datasets()[0].id;
  auto result_only = testing::prediction_snapshot("inventory_prediction_results_only", "2024-07-01T00:00:00Z", 0);
  ASSERT_TRUE(write_file_atomic(data_dir() / "inventory_predictions" / "inventory_prediction_results_only.json",
                                serialize_snapshot(result_only).value()));
  const std::size_t snapshots_before = snapshot_count();

  // Every request below also has a reversed period, which the computation
  // would report as an error of the response: an Error shows that the
  // request was refused before computing.
  auto with_bad_period = [](Json r) {
    r["predictionEndDate"] = "2024-05-01";
    return r;
  };
  struct Case {
    const char* name;
    Json request;
    Json answer;
  };
  const Case cases[] = {
      {"several pharmacies",
       request({months({1})[0], other_}),
       {{"code", "PARSE_FAILED"},
        {"message", "選択した.cyoに複数の薬局データが含まれる可能性があります。薬局ごとに分けて取り込んでください。"}}},
      {"another pharmacy before a bad dataset id",
       request({other_}, {"../x"}),
       {{"code", "UNSAFE_OUTPUT_DETECTED"},
        {"message",
         "保存済み加工データと異なる薬局の."
         "cyoの可能性があります。別店舗のデータなら在庫予測データをリセットしてから取り込んでください。"}}},
      {"invalid dataset id",
       request({}, {dataset_id, "../x"}),
       {{"code", "UNSAFE_OUTPUT_DETECTED"}, {"message", "保存済み加工データのIDが不正です。"}}},
      {"unknown dataset id",
       request(months({2}), {"receipt_dataset_gone"}),
       {{"code", "FILE_NOT_FOUND"}, {"message", "保存済み加工データが見つかりませんでした。"}}},
      {"unknown snapshot id",
       request({}, {}, {"inventory_prediction_gone"}),
       {{"code", "FILE_NOT_FOUND"}, {"message", "保存済み予測データが見つかりませんでした。"}}},
      {"invalid snapshot id",
       request({}, {}, {"a/b"}),
       {{"code", "UNSAFE_OUTPUT_DETECTED"}, {"message", "保存済み予測データのIDが不正です。"}}},
      {"snapshot without events",
       request({}, {}, {"inventory_prediction_results_only"}),
       {{"code", "PARSE_FAILED"}, {"message", "選択された保存済み予測データは結果のみのため、再予測には使えません。"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(predict(with_bad_period(c.request)), c.answer);
  }
  EXPECT_EQ(datasets().size(), 1u);
  EXPECT_EQ(snapshot_count(), snapshots_before);

  // An unreadable key comes first of all.
  fs::remove(data_dir() / "inventory_patient_key.bin");
  fs::create_directories(data_dir() / "inventory_patient_key.bin");
  EXPECT_EQ(predict(request({months({1})[0], other_}, {"../x"})),
            (Json{{"code", "OUTPUT_WRITE_FAILED"}, {"message", "患者キー用のローカル秘密鍵を読み取れませんでした。"}}));
}

TEST_F(PredictInventory, ASnapshotThatCannotBeSavedIsAWarningAndTheDatasetStays) {
  write_data_file("inventory_predictions", "not a folder");
  Json answer = predict(request(months({1})));
  ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
  EXPECT_TRUE(answer["snapshotId"].is_null());
  EXPECT_EQ(answer["warnings"].back(), (Json{{"code", "INVENTORY_SNAPSHOT_SAVE_FAILED"},
                                             {"message", "保存済み予測データのフォルダを作成できませんでした。"},
                                             {"fileName", nullptr},
                                             {"count", nullptr}}));
  EXPECT_EQ(answer["summary"]["warningCount"], answer["warnings"].size());
  EXPECT_EQ(datasets().size(), 1u);
}

// The dataset is saved as the snapshot is written; when its saving fails,
// its warning comes before the snapshot's outcome and the one snapshot kept
// holds it, as when the two were written one after the other.
TEST_F(PredictInventory, ADatasetThatCannotBeSavedIsAWarningTheSnapshotHolds) {
  auto file_sizes = [&](const char* folder) {
    std::vector<std::uintmax_t> sizes;
    if (!fs::exists(data_dir() / folder)) return sizes;
    for (const auto& entry : fs::directory_iterator(data_dir() / folder)) sizes.push_back(entry.file_size());
    return sizes;
  };
  // The sizes of both files, then nothing stored again.
  ASSERT_TRUE(predict(request(months({1})))["success"].get<bool>());
  const auto dataset_size = file_sizes("receipt_datasets").at(0);
  const auto snapshot_size = file_sizes("inventory_predictions").at(0);
  fs::remove_all(data_dir() / "receipt_datasets");
  fs::remove_all(data_dir() / "inventory_predictions");
  if (dataset_size < snapshot_size + 2048) GTEST_SKIP() << "the dataset is not the larger file";

  Json answer;
  {
    testing::FileSizeLimit limit(snapshot_size + 1024);
    answer = predict(request(months({1})));
  }
  ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
  ASSERT_TRUE(answer["snapshotId"].is_string());
  const Json& warnings = answer["warnings"];
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings.back()["code"], "INVENTORY_SNAPSHOT_SAVE_FAILED");
  EXPECT_EQ(answer["summary"]["warningCount"], warnings.size());
  EXPECT_TRUE(file_sizes("receipt_datasets").empty());
  ASSERT_EQ(file_sizes("inventory_predictions").size(), 1u);
  auto snapshot =
      read_prediction_snapshot(data_dir() / "inventory_predictions", answer["snapshotId"].get<std::string>());
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->warning_count, warnings.size());
  ASSERT_EQ(snapshot->warnings.size(), warnings.size());
  EXPECT_EQ(snapshot->warnings.back().message, warnings.back()["message"].get<std::string>());
  EXPECT_FALSE(snapshot->processed_events.empty());
}

// The selection is read and extracted beside the saved datasets: the answer
// is still the run over the selection without its repeated files.
TEST_F(PredictInventory, ARepeatedFileAnswersAsTheRunOverTheSelectionsUniqueFiles) {
  ASSERT_TRUE(predict(request(months({1, 2})))["success"].get<bool>());
  const std::vector<ReceiptDataset> saved = datasets();
  // The third month, one of its files named twice, and a copy of a stored
  // file (read for the run, not stored again).
  std::vector<std::string> selection = months({3});
  selection.push_back(selection[0]);
  selection.push_back(copy_);
  auto parsed = read_json<InventoryPredictionRequest>(parse_json(request(selection, {saved[0].id}).dump()).value());
  ASSERT_TRUE(parsed);
  auto answer = predict_inventory(*parsed);
  ASSERT_TRUE(answer && answer->success);

  InventoryPredictionRequest unique = *parsed;
  unique.file_paths = months({3});
  unique.file_paths.push_back(copy_);
  auto master = load_drug_master(master_);
  auto key = load_or_create_secret_key();
  ASSERT_TRUE(master && key);
  PredictionRun expected = testing::run_request(
      unique, *master, *key, merge_dataset_events(saved), std::string(kAppVersion), {}, {});
  ASSERT_TRUE(expected.response.success);

  InventoryPredictionResponse got = *answer;
  for (auto* rows : {&got.rows, &expected.response.rows}) {
    for (auto& row : *rows) row.generated_at.clear();
  }
  EXPECT_EQ(got.rows, expected.response.rows);
  // The command adds the repeated files' warning and the new dataset's.
  const auto& warnings = expected.response.warnings;
  ASSERT_GT(got.warnings.size(), warnings.size());
  EXPECT_TRUE(std::equal(warnings.begin(), warnings.end(), got.warnings.begin()));
  EXPECT_EQ(got.warnings[warnings.size()].count, 2u);  // the second naming, the copy of a stored file
  got.summary.warning_count = expected.response.summary.warning_count;
  EXPECT_EQ(got.summary, expected.response.summary);
  EXPECT_EQ(datasets().back().input_file_count, 2u);  // the third month's files alone
}

// The selection and the saved data are read on two threads; a failure of
// either answers in the order of a reading one after the other, and nothing
// is stored.
TEST_F(PredictInventory, FailuresOfBothReadingsAnswerInTheirOrder) {
  ASSERT_TRUE(predict(request(months({1})))["success"].get<bool>());
  const std::size_t snapshots_before = snapshot_count();
  const Error saved_failure{ErrorCode::read_failed, "保存済み加工データを読み取れませんでした。"};
  auto failing_read = []() -> Result<std::vector<ReceiptDataset>> {
    return fail(ErrorCode::read_failed, "保存済み加工データを読み取れませんでした。");
  };
  auto parse = [](const Json& j) {
    return read_json<InventoryPredictionRequest>(parse_json(j.dump()).value()).value();
  };
  Json bad_ids = request(months({2}), {"../x"});
  bad_ids["predictionEndDate"] = "2024-05-01";  // the approved seasonal demand refuses it
  struct Case {
    const char* name;
    Json request;
    bool saved_fails;
    Error answer;
  };
  const Case cases[] = {
      {"several pharmacies before the saved data",
       request({months({1})[0], other_}),
       true,
       {ErrorCode::parse_failed,
        "選択した.cyoに複数の薬局データが含まれる可能性があります。薬局ごとに分けて取り込んでください。"}},
      {"a missing file before the saved data",
       request({months({2})[0], (fs::path(master_).parent_path() / "gone.cyo").string()}),
       true,
       {ErrorCode::file_not_found, "ファイルが見つかりません。"}},
      {"the saved data before the named ids and the period", bad_ids, true, saved_failure},
      {"the named ids before the period", bad_ids, false,
       {ErrorCode::unsafe_output_detected, "保存済み加工データのIDが不正です。"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int reads = 0;
    auto answer = predict_inventory_over(parse(c.request), [&]() -> Result<SharedDatasets> {
      ++reads;
      if (c.saved_fails) return std::unexpected(failing_read().error());
      auto loaded = load_all_receipt_datasets(data_dir() / "receipt_datasets");
      if (!loaded) return std::unexpected(loaded.error());
      SharedDatasets shared;
      for (auto& d : *loaded) shared.push_back(std::make_shared<const ReceiptDataset>(std::move(d)));
      return shared;
    });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, c.answer.code);
    EXPECT_EQ(answer.error().message, c.answer.message);
    EXPECT_LE(reads, 1);
  }
  EXPECT_EQ(datasets().size(), 1u);
  EXPECT_EQ(snapshot_count(), snapshots_before);
}

TEST(ReusableEvents, DatasetsMergeByKeyTheLaterDatasetWinning) {
  auto event = [](std::string identity, std::string dedup, std::string drug) {
    StoredInventoryEvent e = testing::stored_event(dedup);
    e.event_identity_key = std::move(identity);
    e.event_dedup_key = std::move(dedup);
    e.drug_code = std::move(drug);
    return e;
  };
  auto dataset = [](std::string generated_at, std::vector<StoredInventoryEvent> events) {
    ReceiptDataset d;
    d.generated_at = std::move(generated_at);
    d.inventory_events = std::move(events);
    return d;
  };
  // Listed newest first: the order of generatedAt decides, then the list.
  std::vector<ReceiptDataset> datasets;
  datasets.push_back(dataset("2026-05-02T00:00:00Z", {event("b", "d1", "new"), event("", "d2", "later")}));
  // Within one dataset the later event of a key wins.
  datasets.push_back(dataset("2026-05-01T00:00:00Z",
                             {event("b", "d3", "old"), event("a", "d5", "replaced"), event("a", "d4", "only")}));
  datasets.push_back(dataset("2026-05-02T00:00:00Z", {event("", "d2", "named last")}));
  auto merged = merge_dataset_events(std::move(datasets));
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : merged) got.emplace_back(e.identity_key().str(), e.drug_code);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"a", "only"}, {"b", "new"}, {"d2", "named last"}}));
}

// One dataset is merged in place; a year of events is sorted in two halves.
// One list more merged onto the merge of the others gives the merge of them
// all: the later list wins each key it shares, its own last of a key wins,
// and keys of other lengths (texts that are no digest) order as texts.
TEST(ReusableEvents, MergingOneListOntoAMergeIsMergingThemAll) {
  auto event = [](std::string identity, std::string drug) {
    StoredInventoryEvent e = testing::stored_event(identity);
    e.event_identity_key = std::move(identity);
    e.drug_code = std::move(drug);
    return e;
  };
  const std::string d1(64, '1'), d2(64, '2'), d3(64, '3');
  const std::vector<StoredInventoryEvent> first = {event(d2, "a"), event(d1, "b"), event("x|1", "c")};
  const std::vector<StoredInventoryEvent> second = {event(d3, "d"), event(d2, "e")};
  const std::vector<StoredInventoryEvent> later = {event(d1, "f"), event("x|0", "g"), event(d1, "h"), event(d3, "i")};
  const StoredEventRefs all = merge_stored_events(StoredEventLists{first, second, later});
  const StoredEventRefs onto = merge_stored_events_onto(merge_stored_events(StoredEventLists{first, second}), later);
  EXPECT_EQ(onto, all);
  std::vector<std::string> drugs;
  for (const auto* e : onto) drugs.push_back(e->drug_code);
  EXPECT_EQ(drugs, (std::vector<std::string>{"h", "e", "i", "g", "c"}));
  EXPECT_EQ(merge_stored_events_onto({}, later), merge_stored_events(StoredEventLists{later}));
}

TEST(ReusableEvents, OneDatasetMergesAsAKeyedReplacement) {
  for (std::size_t count : {std::size_t{7}, std::size_t{5000}}) {
    SCOPED_TRACE(count);
    ReceiptDataset dataset;
    std::map<std::string, std::string> expected;  // the last event of each key
    for (std::size_t i = 0; i < count; ++i) {
      // Keys in scattered order, about one in five repeated.
      const std::string key = std::to_string((i * 7919) % (count - count / 5 + 1));
      StoredInventoryEvent e = testing::stored_event(key);
      e.event_identity_key = key;
      e.drug_code = std::to_string(i);
      expected[key] = e.drug_code;
      dataset.inventory_events.push_back(std::move(e));
    }
    std::vector<ReceiptDataset> datasets;
    datasets.push_back(std::move(dataset));
    const auto merged = merge_dataset_events(std::move(datasets));
    std::map<std::string, std::string> got;
    std::vector<std::string> keys;
    for (const auto& e : merged) {
      got.emplace(e.event_identity_key.str(), e.drug_code);
      keys.push_back(e.event_identity_key.str());
    }
    EXPECT_EQ(merged.size(), expected.size());
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  }
}

TEST(JudgementPeriod, HistoryLabels) {
  InventoryPredictionRequest r;
  r.prediction_start_date = "2025-06-02";
  r.prediction_end_date = "2025-06-08";
  r.early_window_days = 2;
  r.late_window_days = 10;
  const std::pair<int, const char*> cases[] = {
      {1, "直近1か月"}, {3, "直近3か月"}, {6, "直近6か月"}, {12, "期間不明"}, {0, "期間不明"}};
  for (const auto& [months, label] : cases) {
    r.history_months = static_cast<std::uint8_t>(months);
    EXPECT_EQ(judgement_period_for_prediction(r),
              std::string(label) + " / 発注対象 2025-06-02〜2025-06-08 / 前倒し2日・遅れ10日");
  }
}

// The export recomputes the request as it stands and records its files in
// the snapshot it names.
TEST_F(PredictInventory, ExportWritesTheCsvAndReportAndRecordsTheirNames) {
  Json predicted = predict(request(months({1, 2})));
  ASSERT_TRUE(predicted["success"].get<bool>());
  const std::string snapshot_id = predicted["snapshotId"].get<std::string>();
  testing::ScratchDir out;
  auto export_call = [&](Json prediction, Json snapshot, std::string dir) {
    Json args = {{"request",
                  {{"prediction", std::move(prediction)},
                   {"outputDir", std::move(dir)},
                   {"snapshotId", std::move(snapshot)},
                   {"csvWithBom", true},
                   {"decimalPlaces", 1}}}};
    return parse_json(call("export_inventory_prediction_csv", args.dump()).json).value();
  };

  // A missing folder is refused before anything is written.
  EXPECT_EQ(export_call(request(months({1, 2})), snapshot_id, (out.path() / "nowhere").string()),
            (Json{{"code", "OUTPUT_WRITE_FAILED"}, {"message", "出力先フォルダが見つかりません。"}}));
  EXPECT_TRUE(fs::is_empty(out.path()));

  // The same file twice is computed twice over, with no repeated-file warning.
  std::vector<std::string> twice = months({1, 2});
  twice.push_back(twice[0]);
  Json exported = export_call(request(twice), snapshot_id, out.path().string());
  ASSERT_TRUE(exported["success"].get<bool>()) << exported.dump();
  EXPECT_TRUE(repeated_files_warning(exported).is_null());
  EXPECT_EQ(exported["summary"]["inputFileCount"], 5);
  EXPECT_EQ(exported["exportedDrugCount"], predicted["rows"].size());
  const fs::path csv = exported["outputCsvPath"].get<std::string>();
  const fs::path report = exported["reportPath"].get<std::string>();
  EXPECT_EQ(csv.parent_path(), out.path());
  const std::string csv_bytes = read_file(csv).value();
  ASSERT_TRUE(csv_bytes.starts_with("\xEF\xBB\xBF"));
  const std::string header = csv_bytes.substr(3, csv_bytes.find('\n') - 3);
  EXPECT_EQ(std::count(header.begin(), header.end(), ',') + 1, 17);
  EXPECT_EQ(parse_json(read_file(report).value()).value().size(), 26u);
  auto snapshot = read_prediction_snapshot(data_dir() / "inventory_predictions", snapshot_id).value();
  EXPECT_EQ(snapshot.output_csv_file_name, csv.filename().string());
  EXPECT_EQ(snapshot.report_file_name, report.filename().string());
  EXPECT_EQ(datasets().size(), 1u);  // the export stores no dataset
  EXPECT_EQ(snapshot_count(), 1u);   // nor a snapshot

  // A missing master marks the run and is written too; a deleted snapshot
  // is only a warning.
  Json broken = request(months({1}));
  broken["drugMasterPath"] = (out.path() / "missing.csv").string();
  ASSERT_EQ(call("delete_inventory_prediction_snapshot", Json{{"id", snapshot_id}}.dump()).json, "null");
  Json marked = export_call(broken, snapshot_id, out.path().string());
  EXPECT_FALSE(marked["success"].get<bool>());
  EXPECT_EQ(marked["errorCount"], 1);
  EXPECT_EQ(marked["summary"]["errorCount"], 1);
  EXPECT_TRUE(fs::exists(marked["outputCsvPath"].get<std::string>()));
  EXPECT_EQ(marked["warnings"].back()["code"], "INVENTORY_SNAPSHOT_SAVE_FAILED");
  EXPECT_EQ(marked["warnings"].back()["message"], "保存済み予測データが見つかりませんでした。");

  // The export refuses what the prediction refuses, before writing.
  EXPECT_EQ(export_call(request({}, {"receipt_dataset_gone"}), nullptr, out.path().string())["code"], "FILE_NOT_FOUND");
}

// The order recommendation runs the same prediction in memory and stores
// nothing of it.
TEST_F(PredictInventory, OrderRecommendationPredictsWithoutStoring) {
  const auto& set = testing::small_data_set();
  const std::string stock_path = (set.root / set.packages.stock_csv).string();
  auto preview = parse_json(call("preview_stock_csv", Json{{"filePath", stock_path}}.dump()).json).value();
  auto inference = parse_json(call("infer_stock_csv_columns", Json{{"headers", preview["headers"]},
                                                                   {"sampleRows", preview["rows"]},
                                                                   {"headerSignature", preview["headerSignature"]}}
                                                                  .dump())
                                  .json)
                       .value();
  auto imported = call("import_stock_snapshot_command",
                       Json{{"request", {{"filePath", stock_path}, {"columnMapping", inference["mapping"]}}}}.dump());
  ASSERT_TRUE(imported.ok) << imported.json;
  const std::string stock_id = parse_json(imported.json).value()["snapshot"]["stockSnapshotId"].get<std::string>();

  auto order =
      call("predict_order_recommendations",
           Json{{"request", {{"prediction", request(months({1, 2, 3}))}, {"stockSnapshotId", stock_id}}}}.dump());
  ASSERT_TRUE(order.ok) << order.json;
  Json answer = parse_json(order.json).value();
  EXPECT_TRUE(answer["success"].get<bool>()) << answer.dump();
  EXPECT_FALSE(answer["rows"].empty());
  EXPECT_FALSE(fs::exists(data_dir() / "receipt_datasets"));
  EXPECT_FALSE(fs::exists(data_dir() / "inventory_predictions"));

  // Its inputs fail as the prediction's do.
  EXPECT_EQ(
      parse_json(
          call("predict_order_recommendations",
               Json{{"request",
                     {{"prediction", request({}, {}, {"inventory_prediction_gone"})}, {"stockSnapshotId", stock_id}}}}
                   .dump())
              .json)
          .value()["code"],
      "FILE_NOT_FOUND");
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

TEST_F(PredictInventory, ApprovedMultipliersRaiseTheMinimumStock) {
  Json plain = request(months({1, 2}));
  plain["useApprovedCorrections"] = false;
  Json before = predict(plain);
  ASSERT_TRUE(before["success"].get<bool>()) << before.dump();
  // The drug with the largest positive minimum stock gets a multiplier of 1.5.
  const Json* chosen = nullptr;
  for (const auto& row : before["rows"]) {
    if (row["minimumStockQuantity"].get<std::uint64_t>() > 0 &&
        (!chosen || row["minimumStockQuantity"] > (*chosen)["minimumStockQuantity"])) {
      chosen = &row;
    }
  }
  ASSERT_NE(chosen, nullptr);
  const std::string drug = (*chosen)["drugCode"];
  write_data_file("inventory_predictions/forecast_corrections.json",
                  Json::array({{{"drugCode", drug},
                                {"safetyFactorMultiplier", 1.5},
                                {"approvedAt", "2026-12-14T00:00:00+00:00"},
                                {"evidencePeriodCount", 3}}})
                      .dump());
  for (bool use : {false, true}) {
    Json r = request(months({1, 2}));
    r["useApprovedCorrections"] = use;
    Json after = predict(r);
    int found = 0;
    for (const auto& row : after["rows"]) {
      if (row["drugCode"] != drug) continue;
      ++found;
      if (use) {
        EXPECT_GT(row["minimumStockQuantity"], (*chosen)["minimumStockQuantity"]);
      } else {
        EXPECT_EQ(row["minimumStockQuantity"], (*chosen)["minimumStockQuantity"]);
      }
    }
    EXPECT_EQ(found, 1) << use;
  }
}

}  // namespace
}  // namespace tavrel
