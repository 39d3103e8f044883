/*
 * Tests the store of saved receipt datasets, kept as JSON files in the `receipt_datasets` folder
 * under the test's data folder. Each test calls the store both directly and through the
 * dispatcher's `call`. Datasets come from three helpers: `new_dataset` builds an input to save,
 * `event` builds an inventory event, and `dataset_text` gives hand-written JSON. `put` writes that
 * JSON straight into the folder. The tests check ids before any file access, name collisions,
 * strict parsing, newest-first listing against oldest-first loading, saves that fail without
 * leaving a file, and the walk that skips the two lists.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "claims/dataset_storage.hpp"
#include "support/test_support.hpp"
#include "weekly/weekly_saved_datasets.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// Patient, episode and drug code are fixed, so events differ only in the keys passed in. The
// identity and content keys are empty unless given.
StoredInventoryEvent event(std::string dedup, std::string identity = "", std::string content = "") {
  StoredInventoryEvent e;
  e.stored_patient_key = "p";
  e.stored_episode_key = "e";
  e.event_dedup_key = std::move(dedup);
  e.event_identity_key = std::move(identity);
  e.event_content_key = std::move(content);
  e.drug_code = "610000001";
  return e;
}

// Rows get drug codes "0", "1", … and events get dedup keys "k0", "k1", …. The listing test relies
// on rows making a dataset reusable for conversion and events making it reusable for prediction:
// new_dataset(2, 0) lists as conversion-only with drug_count 2.
NewReceiptDataset new_dataset(std::size_t rows, std::size_t events) {
  NewReceiptDataset d;
  d.judgement_period = "直近1か月";
  d.input_file_count = 1;
  d.processed_file_count = 1;
  d.output_csv_path = "out/list.csv";
  d.app_version = "1.2.3";
  for (std::size_t i = 0; i < rows; ++i) {
    AdoptedDrugRow r;
    r.drug_code = std::to_string(i);
    d.adopted_drug_rows.push_back(r);
  }
  for (std::size_t i = 0; i < events; ++i) d.inventory_events.push_back(event("k" + std::to_string(i)));
  d.file_fingerprints = {"f1"};
  d.pharmacy_fingerprint = "ph";
  return d;
}

// A minimal stored dataset as an older or hand-edited file could hold it.
std::string dataset_text(const std::string& id, const std::string& generated_at, const std::string& extra = "") {
  // `extra` goes in just before the closing brace, so it must begin with a comma. Optional keys
  // such as the fingerprints and the import summary are left out, and the default checks depend on
  // that.
  return R"({"id":")" + id + R"(","generatedAt":")" + generated_at +
         R"(","source":"inventory_prediction","judgementPeriod":"期間不明","inputFileCount":0,"processedFileCount":0,)"
         R"("warningCount":0,"errorCount":0,"appVersion":"1.2.3","adoptedDrugRows":[],"inventoryEvents":[])" +
         extra + "}";
}

class DatasetStore : public testing::DataDirTest {
 protected:
  fs::path dir() const { return data_dir() / "receipt_datasets"; }
  // The path is relative to the data folder, so the "receipt_datasets/" prefix puts the file
  // inside dir().
  void put(const std::string& name, const std::string& text) { write_data_file("receipt_datasets/" + name, text); }
};

// With no folder, listing, clearing and deleting answer their empty results, and only reading one
// id is an error. None of these calls creates the folder.
TEST_F(DatasetStore, MissingFolder) {
  EXPECT_EQ(call("get_receipt_datasets").json, "[]");
  EXPECT_EQ(call("clear_receipt_datasets_command").json, "0");
  EXPECT_EQ(call("delete_receipt_dataset_command", R"({"id":"x"})").json, "null");
  EXPECT_EQ(call("get_receipt_dataset", R"({"id":"x"})").json,
            R"({"code":"FILE_NOT_FOUND","message":"保存済み加工データが見つかりませんでした。"})");
  EXPECT_TRUE(load_all_receipt_datasets(dir()).value().empty());
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(DatasetStore, IdsAreCheckedBeforeAnyFileIsTouched) {
  // If ids were not checked first, the id "a.json" would name this file. The file is still there
  // after the delete calls, which shows they did nothing.
  put("a.json.json", dataset_text("a", "t"));
  for (const char* id : {"a.json", "../x", "データ", "", "a b"}) {
    const std::string payload = Json{{"id", id}}.dump();
    const std::string refused = R"({"code":"UNSAFE_OUTPUT_DETECTED","message":"保存済み加工データのIDが不正です。"})";
    EXPECT_EQ(call("get_receipt_dataset", payload).json, refused) << id;
    EXPECT_EQ(call("delete_receipt_dataset_command", payload).json, refused) << id;
  }
  EXPECT_TRUE(fs::exists(dir() / "a.json.json"));
  for (const char* id : {"receipt_dataset_20260101000000000_3", "A-b_9"}) EXPECT_TRUE(dataset_path(dir(), id)) << id;
}

TEST_F(DatasetStore, SaveReadListAndDelete) {
  auto first = save_receipt_dataset(dir(), new_dataset(2, 0));
  auto second = save_receipt_dataset(dir(), new_dataset(0, 3));
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->id.starts_with("receipt_dataset_"));
  // The part after the prefix is the 17-character stamp, the same length as the id accepted above.
  EXPECT_EQ(first->id.size(), std::string("receipt_dataset_").size() + 17);
  // Only the last part of "out/list.csv" is kept.
  EXPECT_EQ(first->output_csv_file_name, "list.csv");
  EXPECT_EQ(first->import_summary, ReceiptImportSummary{});

  const std::string stored = read_file(dir() / (first->id + ".json")).value();
  // The file is written indented by two spaces, with the id as its first key.
  EXPECT_TRUE(stored.starts_with("{\n  \"id\": \"receipt_dataset_")) << stored.substr(0, 40);
  EXPECT_TRUE(stored.ends_with("}"));
  EXPECT_EQ(read_receipt_dataset(dir(), first->id).value(), *first);

  auto listed = list_receipt_datasets(dir()).value();
  ASSERT_EQ(listed.size(), 2u);
  // `second` was saved later, so it comes first.
  EXPECT_EQ(listed[0].id, second->id);  // newest first
  EXPECT_FALSE(listed[0].reusable_for_conversion);
  EXPECT_TRUE(listed[0].reusable_for_prediction);
  EXPECT_EQ(listed[0].processed_event_count, 3u);
  EXPECT_TRUE(listed[1].reusable_for_conversion);
  EXPECT_FALSE(listed[1].reusable_for_prediction);
  EXPECT_EQ(listed[1].drug_count, 2u);

  auto answer = call("get_receipt_datasets");
  EXPECT_NE(answer.json.find(R"("reusableForConversion":true,"reusableForPrediction":false,"importSummary":{)"),
            std::string::npos);
  EXPECT_EQ(call("delete_receipt_dataset_command", Json{{"id", first->id}}.dump()).json, "null");
  EXPECT_EQ(list_receipt_datasets(dir()).value().size(), 1u);
}

TEST_F(DatasetStore, TakenNamesMoveTheSaveOn) {
  // Take the bare name of every millisecond of a stretch that begins once the
  // files are made, and save in its middle: a save named inside the stretch
  // moves on to "_1". How far ahead the stretch begins is learnt from how long
  // the last try took to make its files, so a busy machine (or a sanitizer)
  // only makes the test take longer.
  constexpr auto kStretch = std::chrono::milliseconds(2000);
  // A first guess at how long making the 2000 files takes. After each try it is replaced by the
  // time that try took.
  auto making = std::chrono::milliseconds(1000);
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::remove_all(dir());
    fs::create_directories(dir());
    const auto began = now_utc();
    // The stretch starts twice the making time plus half a second after `began`. With making at
    // 1000 ms, it starts 2500 ms on.
    const auto from = began + 2 * making + std::chrono::milliseconds(500);
    for (auto ms = std::chrono::milliseconds(0); ms < kStretch; ++ms) {
      std::ofstream(dir() / ("receipt_dataset_" + format_id_stamp(from + ms) + ".json"));
    }
    making = std::chrono::duration_cast<std::chrono::milliseconds>(now_utc() - began);
    // Making the files ran past the save point, a quarter into the stretch. Retry with a later
    // start, using the new `making`.
    if (now_utc() >= from + kStretch / 4) continue;
    // Saving 500 ms into the stretch gives a stamp whose bare name is already taken.
    std::this_thread::sleep_until(from + kStretch / 4);
    auto saved = save_receipt_dataset(dir(), new_dataset(1, 0));
    ASSERT_TRUE(saved);
    // A save that ended after the stretch may have used an untaken name, so its suffix proves
    // nothing. Try again.
    if (now_utc() >= from + kStretch) continue;
    EXPECT_TRUE(saved->id.ends_with("_1")) << saved->id;
    EXPECT_TRUE(read_receipt_dataset(dir(), saved->id));
    return;
  }
  // All eight tries let the save run past the stretch.
  FAIL() << "no save ended while the taken names lasted";
}

TEST_F(DatasetStore, OnlyJsonFilesCountAndOneDamagedFileFailsTheListing) {
  // Only files named with a lowercase ".json" after a non-empty name count. The other three are
  // ignored by the listing and survive clearing.
  put("notes.txt", "x");
  put("x.JSON", "x");
  put(".json", "x");
  put("a.json", dataset_text("a", "2026-01-05T10:00:00+00:00"));
  put("b.json", dataset_text("b", "2026-01-05T18:30:00+09:00"));
  auto listed = list_receipt_datasets(dir()).value();
  ASSERT_EQ(listed.size(), 2u);
  // As instants, b (09:30 UTC) is older than a (10:00 UTC). As text, "T18" sorts after "T10", so b
  // is listed first.
  EXPECT_EQ(listed[0].id, "b");  // compared as text, not as instants

  // Absent optional keys read as their defaults.
  auto a = read_receipt_dataset(dir(), "a").value();
  EXPECT_TRUE(a.file_fingerprints.empty());
  EXPECT_FALSE(a.pharmacy_fingerprint);
  EXPECT_EQ(a.import_summary, ReceiptImportSummary{});
  EXPECT_EQ(a.source, ReceiptDatasetSource::inventory_prediction);

  // One unparsable file fails the whole listing, and the error names the file.
  put("x.json", "{");
  EXPECT_EQ(call("get_receipt_datasets").json,
            R"({"code":"PARSE_FAILED","message":"保存済み加工データを解析できませんでした。: x.json"})");
  EXPECT_EQ(load_all_receipt_datasets(dir()).error().code, ErrorCode::parse_failed);
  // Clearing still removes the three ".json" files a, b and x, damaged or not.
  EXPECT_EQ(call("clear_receipt_datasets_command").json, "3");
  for (const char* kept : {"notes.txt", "x.JSON", ".json"}) EXPECT_TRUE(fs::exists(dir() / kept)) << kept;
}

TEST_F(DatasetStore, StrictReading) {
  struct Case {
    const char* name;
    std::string text;
    bool readable;
  };
  // These are the keys an event needs to be read; each case adds to or changes them.
  const std::string event_keys =
      R"("storedPatientKey":"p","storedEpisodeKey":"e","eventDedupKey":"d","drugCode":"1","drugName":"n","unit":"u",)"
      R"("usageType":"x","dosageForm":"y","isInternalMedicine":true,"isTopical":false,"isPrnCandidate":false,)"
      R"("isAcuteCandidate":false,"isChronicCandidate":false,"isAntibioticCandidate":false,)"
      R"("isColdMedicineCandidate":false,"chronicEyeDropCandidate":false,"inhalerCandidate":false)";
  auto with_event = [&](const std::string& extra) {
    std::string t = dataset_text("a", "t");
    // 20 is the length of "inventoryEvents":[], which is replaced by a list holding one event.
    return t.replace(t.find(R"("inventoryEvents":[])"), 20, R"("inventoryEvents":[{)" + event_keys + extra + "}]");
  };
  const Case cases[] = {
      {"minimal event", with_event(""), true},
      {"event date", with_event(R"(,"dispensingDate":"2024-02-29")"), true},
      {"impossible date", with_event(R"(,"dispensingDate":"2024-02-30")"), false},
      {"null identity key", with_event(R"(,"eventIdentityKey":null)"), false},
      {"repeated key", with_event(R"(,"drugCode":"1")"), false},
      {"no events key",
       [] {
         std::string t = dataset_text("a", "t");
         // 21 also takes away the comma before the key, so the JSON stays valid but lacks the
         // required key.
         return t.replace(t.find(R"(,"inventoryEvents":[])"), 21, "");
       }(),
       false},
      {"unknown source",
       [] {
         std::string t = dataset_text("a", "t");
         // 20 is the length of "inventory_prediction". Replacing it with "prediction" leaves a
         // source value that is not accepted.
         return t.replace(t.find("inventory_prediction"), 20, "prediction");
       }(),
       false},
      {"trailing text", dataset_text("a", "t") + "x", false},
      {"byte-order mark", "\xEF\xBB\xBF" + dataset_text("a", "t"), false},
      {"unknown keys", dataset_text("a", "t", R"(,"z":[1,{"y":2}],"z":0)"), true},
  };
  for (const auto& c : cases) {
    put("a.json", c.text);
    auto read = read_receipt_dataset(dir(), "a");
    EXPECT_EQ(read.has_value(), c.readable) << c.name;
    if (!read) {
      EXPECT_EQ(read.error().code, ErrorCode::parse_failed) << c.name;
    }
  }
}

TEST_F(DatasetStore, LoadingAllReadsEachListedIdOldestFirst) {
  put("b.json", dataset_text("b", "2026-02-01T00:00:00+00:00"));
  put("a.json", dataset_text("a", "2026-01-01T00:00:00+00:00"));
  // Loading sorts by generatedAt, oldest first, unlike the listing's newest first.
  auto all = load_all_receipt_datasets(dir()).value();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, "a");
  EXPECT_EQ(all[1].id, "b");

  // A file renamed by hand is listed, but its stored id names no file.
  fs::rename(dir() / "b.json", dir() / "renamed.json");
  EXPECT_EQ(list_receipt_datasets(dir()).value().size(), 2u);
  // Loading looks up the file of each listed dataset's stored id. No b.json exists, so the load
  // fails as not found.
  EXPECT_EQ(load_all_receipt_datasets(dir()).error(),
            (Error{ErrorCode::file_not_found, "保存済み加工データが見つかりませんでした。"}));
}

TEST_F(DatasetStore, SaveStoresUnknownForAnUnnamedCsvPath) {
  auto input = new_dataset(0, 0);
  // "out/.." has no file name part, so "unknown" is stored. With no path at all, no name is
  // stored.
  input.output_csv_path = "out/..";
  EXPECT_EQ(save_receipt_dataset(dir(), input).value().output_csv_file_name, "unknown");
  input.output_csv_path.reset();
  EXPECT_FALSE(save_receipt_dataset(dir(), input).value().output_csv_file_name.has_value());
}

TEST_F(DatasetStore, FailedSaveLeavesNothingBehind) {
  // The folder cannot be made where a file stands.
  write_data_file("receipt_datasets", "file");
  EXPECT_EQ(save_receipt_dataset(dir(), new_dataset(1, 0)).error().message,
            "保存済み加工データのフォルダを作成できませんでした。");
  // Removes the blocking file so that the next save can make the folder.
  fs::remove(dir());
  // A value that cannot be written as JSON fails before any file exists.
  auto input = new_dataset(1, 0);
  input.adopted_drug_rows[0].total_dispensed_quantity = 1.0;
  input.inventory_events.push_back(event("nan"));
  // NaN has no JSON form. The folder gets made, but is_empty shows no file was written into it.
  input.inventory_events.back().dispensed_quantity = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(save_receipt_dataset(dir(), input).error().message, "保存済み加工データを作成できませんでした。");
  EXPECT_TRUE(fs::is_empty(dir()));
}

TEST_F(DatasetStore, WalksWithoutListsStillCheckEveryEvent) {
  auto saved = save_receipt_dataset(dir(), new_dataset(2, 3));
  ASSERT_TRUE(saved);
  std::vector<ReceiptDataset> visited;
  // The callback gets the file name and the dataset with both lists left out.
  ASSERT_TRUE(for_each_dataset_file_without_lists(dir(), [&](std::string, ReceiptDataset&& d) {
    visited.push_back(std::move(d));
  }));
  ASSERT_EQ(visited.size(), 1u);
  EXPECT_EQ(visited[0].pharmacy_fingerprint, "ph");
  EXPECT_TRUE(visited[0].adopted_drug_rows.empty() && visited[0].inventory_events.empty());
  ReceiptDataset rest = *saved;
  rest.adopted_drug_rows.clear();
  rest.inventory_events.clear();
  EXPECT_EQ(visited[0], rest);

  // An event of the wrong shape deep in a list fails the walk and the listing.
  std::string text = read_file(dir() / (saved->id + ".json")).value();
  // rfind picks the last event's drug code, deep in the list. Turning that string into a number
  // gives the event the wrong shape.
  const auto at = text.rfind("\"drugCode\": \"610000001\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, std::string("\"drugCode\": \"610000001\"").size(), "\"drugCode\": 610000001");
  put(saved->id + ".json", text);
  auto walked = for_each_dataset_file_without_lists(dir(), [](std::string, ReceiptDataset&&) {});
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error().code, ErrorCode::parse_failed);
  EXPECT_EQ(list_receipt_datasets(dir()).error().code, ErrorCode::parse_failed);
}

}  // namespace
}  // namespace tavrel
