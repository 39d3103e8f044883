// The prediction snapshot store and its three commands.
#include <gtest/gtest.h>

#include "forecast_review/review_snapshots.hpp"
#include "prediction/snapshot_store.hpp"
#include "prediction/prediction_store_fixtures.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using testing::prediction_request;
using testing::prediction_response;
using testing::prediction_row;
using testing::prediction_snapshot;
using testing::FileSizeLimit;
using testing::stored_event;

// Fixture for the snapshot store tests: snapshots live in a folder under the test data directory,
// and store writes one as pretty JSON, by default under its own id plus ".json".
class PredictionSnapshots : public testing::DataDirTest {
 protected:
  fs::path folder() const { return data_dir() / "inventory_predictions"; }

  // A file name can be given so that a snapshot is stored under a name that differs from its id,
  // as the review-read test does.
  void store(const InventoryPredictionSnapshot& s, std::string file_name = "") {
    if (file_name.empty()) file_name = s.id + ".json";
    write_data_file("inventory_predictions/" + file_name, to_json_text(s, JsonStyle::pretty).value());
  }

  std::vector<std::string> file_names() const { return testing::file_names_in(folder()); }
};

// The exact JSON the commands answer with for a refused id and for a missing snapshot; each test
// compares whole answers against these.
constexpr const char* kUnsafe = R"({"code":"UNSAFE_OUTPUT_DETECTED","message":"保存済み予測データのIDが不正です。"})";
constexpr const char* kNotFound = R"({"code":"FILE_NOT_FOUND","message":"保存済み予測データが見つかりませんでした。"})";

// Each malformed id must be refused by both get and delete before any lookup. The list holds an
// empty id, a slash, a parent step, a dot, a JSON escape that parses to a non-ASCII character, and
// a space. Valid ids reach the lookup and come back as not found. The final check shows that none
// of these calls creates the snapshot folder.
TEST_F(PredictionSnapshots, IdsAreCheckedBeforeAnyFileIsTouched) {
  EXPECT_EQ(call("get_inventory_prediction_snapshots").json, "[]");
  for (const char* id : {"", "a/b", "../x", "a.b", "inventory_prediction_\\u3042", "a b"}) {
    // The id is pasted into the JSON without escaping, so the ids in these lists must not contain
    // quotes.
    const std::string arg = std::string(R"({"id":")") + id + "\"}";
    EXPECT_EQ(call("get_inventory_prediction_snapshot", arg).json, kUnsafe) << id;
    EXPECT_EQ(call("delete_inventory_prediction_snapshot", arg).json, kUnsafe) << id;
  }
  // Valid ids may mix case and use digits, hyphens and underscores.
  for (const char* id : {"inventory_prediction_20260501090000123", "any-Prefix_9"}) {
    EXPECT_TRUE(is_valid_prediction_snapshot_id(id)) << id;
    const std::string arg = std::string(R"({"id":")") + id + "\"}";
    EXPECT_EQ(call("get_inventory_prediction_snapshot", arg).json, kNotFound) << id;
    // Deleting a missing snapshot succeeds, every time.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(call("delete_inventory_prediction_snapshot", arg).json, "null");
  }
  EXPECT_FALSE(fs::exists(folder()));
}

// The id is "inventory_prediction_" followed by the save time as year, month, day, hour, minute,
// second and milliseconds. Here 2026-05-01 09:00:00.123 UTC gives 20260501090000123. A second save
// in the same millisecond gets the suffix "_1" instead of overwriting.
TEST_F(PredictionSnapshots, SaveNamesByTimeAndNeverOverwrites) {
  const auto now = SystemTime(std::chrono::sys_days{std::chrono::year{2026} / 5 / 1}.time_since_epoch() +
                              std::chrono::hours(9) + std::chrono::milliseconds(123));
  const auto request = prediction_request();
  const auto response = prediction_response({prediction_row("620000001")});
  const std::vector<StoredInventoryEvent> events = {stored_event("a"), stored_event("b")};

  // The processed event count and reusability follow the events passed in: two events give 2 and
  // reusable, while an empty list (the second save) gives not reusable. The history and flag
  // fields are copied from the request, and the output file names start unset.
  auto first = save_prediction_snapshot_at(folder(), request, response, events, "1.2.3", now);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->id, "inventory_prediction_20260501090000123");
  EXPECT_EQ(first->generated_at, "2026-05-01T09:00:00.123+00:00");  // the rows' own time
  EXPECT_EQ(first->processed_event_count, 2u);
  EXPECT_TRUE(first->reusable_for_prediction);
  EXPECT_EQ(first->history_months, 3);
  EXPECT_TRUE(first->business_day_adjustment && first->include_prn);
  EXPECT_FALSE(first->output_csv_file_name || first->report_file_name);
  auto second = save_prediction_snapshot_at(folder(), request, response, {}, "1.2.3", now);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, "inventory_prediction_20260501090000123_1");
  EXPECT_FALSE(second->reusable_for_prediction);

  // The stored file is exactly the pretty record, and reads back as saved.
  EXPECT_EQ(read_file(folder() / (first->id + ".json")).value(), to_json_text(*first, JsonStyle::pretty).value());
  // Reading the saved id back must yield a record equal to the one save returned.
  auto back = read_prediction_snapshot(folder(), first->id);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *first);

  // A run without rows takes the current time.
  auto empty = save_prediction_snapshot_at(folder(), request, prediction_response({}), {}, "1.2.3", now);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->generated_at.ends_with("+00:00"));

  // The three saves above took the base name, "_1" and "_2". Filling "_3" to "_99" leaves no free
  // name, so the next save must fail with output_write_failed rather than overwrite a file or go
  // past "_99".
  for (int n = 3; n <= 99; ++n) {
    write_data_file("inventory_predictions/inventory_prediction_20260501090000123_" + std::to_string(n) + ".json", "{}");
  }
  auto full = save_prediction_snapshot_at(folder(), request, response, {}, "1.2.3", now);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().code, ErrorCode::output_write_failed);
  EXPECT_EQ(full.error().message, "保存済み予測データのファイル名を作成できませんでした。");
}

// A run's events are saved in the form from_event gives them. events[0] gets a 64-character
// patient key and a recent usage buffer, events[2] loses its identity key, and events[3] loses its
// content key, so from_event yields nothing for it and only three events are stored.
TEST_F(PredictionSnapshots, ARunsEventsAreSavedAsTheirStoredForms) {
  const auto now = SystemTime(std::chrono::sys_days{std::chrono::year{2026} / 5 / 1}.time_since_epoch());
  const auto request = prediction_request();
  const auto response = prediction_response({prediction_row("620000001")});
  // A digest key, a plain one, an event without an identity key (its stored
  // identity is the unhashed fallback) and one without a content key (left out).
  std::vector<InventoryEvent> events = {stored_event("a").to_event(), stored_event("b").to_event(),
                                        stored_event("c").to_event(), stored_event("d").to_event()};
  events[0].patient_key = EventKey(std::string(64, 'f'));
  events[0].recent_usage_buffer = 3.0;  // set by a prediction, never stored
  events[2].identity_key.reset();
  events[2].drug_line_ordinal = 2;
  events[3].content_key.reset();
  std::vector<StoredInventoryEvent> stored;
  for (const auto& e : events) {
    if (auto s = StoredInventoryEvent::from_event(e)) stored.push_back(std::move(*s));
  }
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1].event_identity_key, "i-b");
  // Worked fallback identity: stored patient key "p-c", episode key "e-c", drug code and drug line
  // ordinal 2, joined with "|".
  EXPECT_EQ(stored[2].event_identity_key, "p-c|e-c|620000001|2");

  // ProcessedEvents must convert to the same stored list, so saving from the run and saving from
  // the list must write the same file apart from the id.
  const ProcessedEvents processed(events);
  EXPECT_EQ(processed.to_stored(), stored);
  auto from_list = save_prediction_snapshot_at(folder(), request, response, stored, "1.2.3", now);
  auto from_run = save_prediction_snapshot_of_run_at(folder(), request, response, processed, "1.2.3", now);
  ASSERT_TRUE(from_list && from_run);
  // Both saves use the same time, so the second save takes the "_1" suffix.
  EXPECT_EQ(from_run->id, from_list->id + "_1");
  EXPECT_EQ(from_run->processed_event_count, 3u);
  EXPECT_TRUE(from_run->reusable_for_prediction);
  auto list_file = read_file(folder() / (from_list->id + ".json")).value();
  auto run_file = read_file(folder() / (from_run->id + ".json")).value();
  // Swaps the first occurrence of the list snapshot's id for the run's id, so the rest of the two
  // files must match byte for byte.
  list_file.replace(list_file.find(from_list->id), from_list->id.size(), from_run->id);
  EXPECT_EQ(run_file, list_file);

  // Without events the run's snapshot is not reusable.
  auto empty = save_prediction_snapshot_of_run_at(folder(), request, response, ProcessedEvents(), "1.2.3", now);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->reusable_for_prediction);
  EXPECT_EQ(read_prediction_snapshot(folder(), empty->id)->processed_event_count, 0u);
}

// The listing orders snapshots by generated time, newest first, and breaks ties by id ascending
// (a_same before b_same). Only snapshot files are read: both correction files, a non-JSON file and
// a temporary write file are skipped.
TEST_F(PredictionSnapshots, ListingSkipsCorrectionFilesAndSortsNewestFirst) {
  store(prediction_snapshot("b_same", "2026-05-02T00:00:00+00:00"));
  store(prediction_snapshot("a_same", "2026-05-02T00:00:00+00:00"));
  auto old_result_only = prediction_snapshot("c_old", "2026-04-01T00:00:00+00:00", 3);
  old_result_only.processed_event_count = 0;  // the listing follows the events
  store(old_result_only);
  store(prediction_snapshot("d_new", "2026-06-01T00:00:00+00:00"));
  write_data_file("inventory_predictions/forecast_corrections.json", "[]");
  write_data_file("inventory_predictions/seasonal_corrections.json", "[]");
  write_data_file("inventory_predictions/notes.txt", "not a snapshot");
  write_data_file("inventory_predictions/x.json.tmp-1-2", "{");

  auto listed = list_prediction_snapshots(folder());
  ASSERT_TRUE(listed) << listed.error().message;
  std::vector<std::string> ids;
  for (const auto& s : *listed) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"d_new", "a_same", "b_same", "c_old"}));
  // c_old was stored with a processed event count of 0 but holds three events; the listing reports
  // 3 and reusable, taken from the events.
  EXPECT_EQ(listed->back().processed_event_count, 3u);
  EXPECT_TRUE(listed->back().reusable_for_prediction);

  auto answer = call("get_inventory_prediction_snapshots");
  ASSERT_TRUE(answer.ok);
  // The command answers in compact JSON with camelCase keys, starting with the newest snapshot.
  EXPECT_TRUE(answer.json.starts_with(R"([{"id":"d_new","generatedAt":"2026-06-01T00:00:00+00:00")"));

  // One damaged snapshot fails the whole listing, and is named.
  write_data_file("inventory_predictions/e_broken.json", R"({"id":"e_broken")");
  EXPECT_EQ(call("get_inventory_prediction_snapshots").json,
            R"({"code":"PARSE_FAILED","message":"保存済み予測データを解析できませんでした。: e_broken.json"})");
  EXPECT_EQ(call("get_inventory_prediction_snapshot", R"({"id":"e_broken"})").json,
            R"({"code":"PARSE_FAILED","message":"保存済み予測データを解析できませんでした。: e_broken.json"})");
  auto one = call("get_inventory_prediction_snapshot", R"({"id":"d_new"})");
  ASSERT_TRUE(one.ok);
  // A single get answers with the default, non-pretty text of the stored snapshot.
  EXPECT_EQ(one.json, to_json_text(prediction_snapshot("d_new", "2026-06-01T00:00:00+00:00")).value());
}

// Delete removes only the named file and answers null. Clear removes every remaining snapshot and
// both correction files, 4 files in all, but leaves the temporary file, and a folder that does not
// exist clears 0.
TEST_F(PredictionSnapshots, DeleteAndClear) {
  store(prediction_snapshot("s1", "2026-05-01T00:00:00+00:00"));
  store(prediction_snapshot("s2", "2026-05-02T00:00:00+00:00"));
  EXPECT_EQ(call("delete_inventory_prediction_snapshot", R"({"id":"s1"})").json, "null");
  EXPECT_EQ(file_names(), std::vector<std::string>{"s2.json"});

  store(prediction_snapshot("s3", "2026-05-03T00:00:00+00:00"));
  write_data_file("inventory_predictions/forecast_corrections.json", "[]");
  write_data_file("inventory_predictions/seasonal_corrections.json", "[]");
  write_data_file("inventory_predictions/interrupted.json.tmp", "{");
  auto cleared = clear_prediction_snapshots(folder());
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared, 4u);
  EXPECT_EQ(file_names(), std::vector<std::string>{"interrupted.json.tmp"});
  EXPECT_EQ(clear_prediction_snapshots(data_dir() / "nowhere").value(), 0u);
}

// Only the last path component of each output path is recorded, and the snapshot file is rewritten
// under the same name.
TEST_F(PredictionSnapshots, OutputFileNamesAreRecordedInPlace) {
  store(prediction_snapshot("s1", "2026-05-01T00:00:00+00:00"));
  auto updated = update_snapshot_output_files(folder(), "s1", fs::path("/out/tavrel_inventory_prediction_x.csv"),
                                              fs::path("/out/report.json"));
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(updated->output_csv_file_name, "tavrel_inventory_prediction_x.csv");
  EXPECT_EQ(updated->report_file_name, "report.json");
  EXPECT_EQ(*read_prediction_snapshot(folder(), "s1"), *updated);
  EXPECT_EQ(file_names(), std::vector<std::string>{"s1.json"});  // no temporary file left

  // A path not given clears its name; a name that is not text reads "unknown".
  updated = update_snapshot_output_files(folder(), "s1", fs::path("/out/\xff.csv"), std::nullopt);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->output_csv_file_name, "unknown");
  EXPECT_FALSE(updated->report_file_name);

  // A missing id gives snapshot_not_found. A parent-step id is refused as unsafe even when both
  // paths are nullopt, so the id is checked whatever the paths are.
  auto missing = update_snapshot_output_files(folder(), "gone", fs::path("/a.csv"), fs::path("/b.json"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::snapshot_not_found);
  EXPECT_EQ(update_snapshot_output_files(folder(), "../s1", std::nullopt, std::nullopt).error().code,
            ErrorCode::unsafe_output_detected);
}

// Events are returned in the order of the requested ids, each snapshot's events in their stored
// order: b's one event, then a's two. An empty id list returns no events. A single result-only or
// missing snapshot among the ids fails the whole read.
TEST_F(PredictionSnapshots, ReusableEventsComeFromSnapshotsWithEvents) {
  auto a = prediction_snapshot("a", "2026-05-01T00:00:00+00:00", 2);
  auto b = prediction_snapshot("b", "2026-05-02T00:00:00+00:00", 1);
  b.processed_events[0].event_dedup_key = "from-b";
  store(a);
  store(b);
  store(prediction_snapshot("result_only", "2026-05-03T00:00:00+00:00", 0));

  const std::vector<std::string> ids = {"b", "a"};
  auto events = read_reusable_prediction_events(folder(), ids);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 3u);
  EXPECT_EQ((*events)[0].event_dedup_key, "from-b");
  EXPECT_EQ((*events)[1], a.processed_events[0]);
  EXPECT_TRUE(read_reusable_prediction_events(folder(), {}).value().empty());

  const std::vector<std::string> with_result_only = {"a", "result_only"};
  auto refused = read_reusable_prediction_events(folder(), with_result_only);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::snapshot_not_reusable);
  EXPECT_EQ(refused.error().message, "選択された保存済み予測データは結果のみのため、再予測には使えません。");
  const std::vector<std::string> missing = {"a", "gone"};
  EXPECT_EQ(read_reusable_prediction_events(folder(), missing).error().code, ErrorCode::snapshot_not_found);
}

// A lowered file-size limit makes the write fail part way through. Each limit lives in its own
// block, so the normal limit is back before the assertions run.
TEST_F(PredictionSnapshots, AFailedWriteLeavesNoFileBehind) {
  const std::vector<StoredInventoryEvent> events(50, testing::stored_event("a"));
  const auto response = prediction_response({prediction_row("620000001")});
  // The folder exists before the save, so an empty file list afterwards shows that the partly
  // written file was removed.
  fs::create_directories(folder());
  Result<InventoryPredictionSnapshot> saved;
  {
    FileSizeLimit limit(4096);
    saved = save_prediction_snapshot(folder(), prediction_request(), response, events, "1.2.3");
  }
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "保存済み予測データを書き込めませんでした。");
  EXPECT_TRUE(file_names().empty());

  // A rewrite that fails keeps the stored snapshot as it was.
  auto stored = prediction_snapshot("s1", "2026-05-01T00:00:00+00:00", 50);
  store(stored);
  Result<InventoryPredictionSnapshot> updated;
  {
    FileSizeLimit limit(4096);
    updated = update_snapshot_output_files(folder(), "s1", fs::path("/a.csv"), fs::path("/b.json"));
  }
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().message, "保存済み予測データを更新できませんでした。");
  EXPECT_EQ(file_names(), std::vector<std::string>{"s1.json"});
  EXPECT_EQ(*read_prediction_snapshot(folder(), "s1"), stored);
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

// The review read must return the same snapshots in the same order as the full read, each equal to
// the full record with its processed events cleared.
TEST_F(PredictionSnapshots, ReadingAllWithoutEventsChecksThemAll) {
  const auto full = prediction_snapshot("a_run", "2026-05-02T00:00:00+00:00", 4);
  store(full);
  // Two files now hold snapshots with the id b_run; both are read, each keeping the id inside its
  // file.
  store(prediction_snapshot("b_run", "2026-05-03T00:00:00+00:00", 2), "b_copy.json");  // read under its own id
  store(prediction_snapshot("b_run", "2026-05-09T00:00:00+00:00", 5));
  auto with = read_all_prediction_snapshots(folder());
  auto without = forecast_review::read_snapshots_for_review(folder());
  ASSERT_TRUE(with && without);
  ASSERT_EQ(without->size(), with->size());
  for (std::size_t i = 0; i < with->size(); ++i) {
    auto rest = (*with)[i];
    EXPECT_FALSE(rest.processed_events.empty());
    rest.processed_events.clear();
    EXPECT_EQ((*without)[i], rest) << i;
  }

  // An event of the wrong shape fails the read as it fails a full one.
  std::string text = to_json_text(full, JsonStyle::pretty).value();
  // Putting an opening quote before the number of the last "daysSupply" key leaves the text
  // without the shape a snapshot needs. The review read drops events, yet it must still fail, with
  // the same error code as the full read.
  const std::string days = "\"daysSupply\": ";
  const auto at = text.rfind(days);
  ASSERT_NE(at, std::string::npos);
  text.insert(at + days.size(), "\"");
  write_data_file("inventory_predictions/a_run.json", text);
  ASSERT_FALSE(read_all_prediction_snapshots(folder()));
  auto refused = forecast_review::read_snapshots_for_review(folder());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, read_all_prediction_snapshots(folder()).error().code);
}

}  // namespace
}  // namespace tavrel
