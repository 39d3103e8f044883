// The weekly run record's JSON and the run store.
#include "weekly/weekly_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "platform/files.hpp"
#include "support/test_support.hpp"
#include "weekly/weekly_fixtures.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using testing::at_millis;
using testing::order_line;
using testing::weekly_run;

// The millisecond value decides each run's identity and its place in the listing: runs made with 0
// and 5000 are saved side by side below, and the 5000 one lists first and is the latest.
WeeklyCockpitRun sample_run(std::int64_t ms = 0) {
  auto run = weekly_run({order_line("yj:A"), order_line("yj:B", 0)}, at_millis(ms));
  forecast_review::ForecastReviewRow reviewed;
  reviewed.drug_code = "620000001";
  reviewed.status = forecast_review::ForecastReviewStatus::appropriate;
  run.forecast_review_rows = {reviewed};
  run.forecast_review.evaluated_period_id = "inventory_prediction_1";
  return run;
}

// Serialises the run and parses it back, giving a document the tests can edit key by key before
// reading it again.
Json run_document(const WeeklyCockpitRun& run) { return parse_json(*to_json_text(run)).value(); }

// Edited documents go back through the text reader, so each case meets the reader the way stored
// text would.
Result<WeeklyCockpitRun> reread(const Json& doc) { return read_weekly_run_text(doc.dump()); }

TEST(WeeklyRunRecord, RoundTripsAndReadsLeniently) {
  const auto run = sample_run();
  auto text = to_json_text(run, JsonStyle::pretty);
  ASSERT_TRUE(text);
  // Pretty style puts the id first at a two-space indent and writes no trailing newline.
  EXPECT_EQ(text->substr(0, 10), "{\n  \"id\": ");
  EXPECT_NE(text->back(), '\n');
  EXPECT_EQ(read_weekly_run_text(*text), run);

  // Missing optional keys read as null and are written again as null;
  // unknown keys anywhere are dropped.
  auto doc = run_document(run);
  doc.erase("outputCsvFileName");
  doc.erase("outputPdfFileName");
  doc.erase("forecastReviewRows");
  doc["conditions"].erase("stockSnapshotAsOfDate");
  doc["forecastReview"].erase("evaluatedPeriodId");
  doc["rows"][0].erase("estimatedOrderAmount");
  doc["rows"][0]["decision"].erase("selectedPackageKey");
  doc["extra"] = 1;
  doc["rows"][0]["order"]["extra"] = "x";
  auto lenient = reread(doc);
  ASSERT_TRUE(lenient) << lenient.error().message;
  EXPECT_TRUE(lenient->forecast_review_rows.empty());
  EXPECT_FALSE(lenient->rows[0].estimated_order_amount);
  EXPECT_FALSE(lenient->forecast_review.evaluated_period_id);
  // Writing the lenient read again turns each missing optional key into an explicit null, so one
  // rewrite gives every optional key a value.
  const auto again = run_document(*lenient);
  EXPECT_TRUE(again.contains("outputCsvFileName") && again["outputCsvFileName"].is_null());
  EXPECT_TRUE(again["rows"][0]["decision"]["selectedPackageKey"].is_null());
  EXPECT_FALSE(again.contains("extra"));
  EXPECT_FALSE(again["rows"][0]["order"].contains("extra"));
}

// Each case changes one thing in an otherwise valid document, so a refusal can only come from that
// change.
TEST(WeeklyRunRecord, StrictWhereTheRecordIsRequired) {
  const auto base = run_document(sample_run());
  const std::vector<std::pair<const char*, std::function<void(Json&)>>> cases = {
      {"null review rows", [](Json& d) { d["forecastReviewRows"] = nullptr; }},
      {"missing updatedAt", [](Json& d) { d["rows"][0]["decision"].erase("updatedAt"); }},
      {"capitalised status", [](Json& d) { d["rows"][0]["decision"]["status"] = "Approved"; }},
      {"unknown group", [](Json& d) { d["rows"][0]["group"] = "later"; }},
      {"history months 256", [](Json& d) { d["conditions"]["historyMonths"] = 256; }},
      {"negative count", [](Json& d) { d["summary"]["approvedCount"] = -1; }},
      {"count with a decimal point", [](Json& d) { d["summary"]["approvedCount"] = 1.0; }},
      {"missing id", [](Json& d) { d.erase("id"); }},
      {"quality report without status", [](Json& d) { d["dataQuality"].erase("status"); }},
      {"quality issue without count",
       [](Json& d) {
         d["dataQuality"]["issues"] =
             Json::array({Json{{"code", "X"}, {"severity", "info"}, {"message", "m"}, {"months", Json::array()}}});
       }},
      {"review row with unknown status", [](Json& d) { d["forecastReviewRows"][0]["status"] = "fine"; }},
      {"review row proposal not an object", [](Json& d) { d["forecastReviewRows"][0]["correctionProposal"] = 3; }},
  };
  // The unchanged base must read, or every refusal below would prove nothing.
  ASSERT_TRUE(reread(base));
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    auto doc = base;
    change(doc);
    EXPECT_FALSE(reread(doc));
  }
  auto text = base.dump();
  // Inserting after the opening brace gives the document a second id key; the reader refuses it
  // rather than keeping either value.
  EXPECT_FALSE(read_weekly_run_text(text.insert(1, R"("id":"weekly_cockpit_x",)")));  // a key given twice
}

class WeeklyStore : public testing::DataDirTest {
 protected:
  fs::path folder() const { return data_dir() / "weekly_cockpit"; }
  // Every store failure checked here carries output_write_failed; with a file name the message
  // gains ": name" and the error names the file, without one the file name stays empty.
  static void expect_failure(const Error& e, std::string_view message,
                             std::optional<std::string> file_name = std::nullopt) {
    EXPECT_EQ(e.code, ErrorCode::output_write_failed);
    EXPECT_EQ(e.message, file_name ? std::string(message) + ": " + *file_name : std::string(message));
    EXPECT_EQ(e.file_name, file_name);
  }
};

TEST_F(WeeklyStore, RunIdsAreLettersDigitsAndUnderscores) {
  // The empty id, separators, dots, a space, a backslash and a full-width digit are refused alike
  // by run_path, read_run and delete_run.
  for (const char* bad : {"", "a-b", "a/b", "a.b", "a b", "..", "run\\1", "１"}) {
    SCOPED_TRACE(bad);
    auto path = run_path(folder(), bad);
    ASSERT_FALSE(path);
    expect_failure(path.error(), "週次在庫IDが不正です。");
    expect_failure(read_run(folder(), bad).error(), "週次在庫IDが不正です。");
    expect_failure(delete_run(folder(), bad).error(), "週次在庫IDが不正です。");
  }
  EXPECT_EQ(run_path(folder(), "Weekly_cockpit_2026_x9").value(), folder() / "Weekly_cockpit_2026_x9.json");
  // Neither the refused ids nor path building creates the folder.
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(WeeklyStore, SavesExclusivelyAndListsNewestFirst) {
  // A folder that does not exist yet lists as empty and has no latest run instead of failing.
  EXPECT_TRUE(list_runs(folder()).value().empty());  // no folder yet
  EXPECT_FALSE(latest_run(folder()).value());
  const auto older = sample_run(0), newer = sample_run(5000);
  // The newer run is saved first and is still the latest, so the order comes from the runs and not
  // from the order of saving.
  ASSERT_TRUE(save_run(folder(), newer));
  ASSERT_TRUE(save_run(folder(), older));
  EXPECT_EQ(read_run(folder(), older.id), older);
  EXPECT_EQ(latest_run(folder()).value(), newer);

  auto changed = older;
  changed.rows.clear();
  // Saving under an existing id fails and leaves the stored file untouched; saving never
  // overwrites.
  auto again = save_run(folder(), changed);
  ASSERT_FALSE(again);
  expect_failure(again.error(), "週次在庫を保存できませんでした。");
  EXPECT_EQ(read_run(folder(), older.id), older);

  // Temporary files, other extensions, broken JSON and a copied file whose
  // id is not its name are passed over.
  write_data_file("weekly_cockpit/weekly_cockpit_1.json.tmp", "{");
  write_data_file("weekly_cockpit/notes.txt", "x");
  write_data_file("weekly_cockpit/broken.json", "{\"id\":");
  // The copy holds the older run's id, not "copy", so the listing skips it and reading it by the
  // name "copy" fails.
  fs::copy_file(folder() / (older.id + ".json"), folder() / "copy.json");
  auto listed = list_runs(folder());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, newer.id);
  EXPECT_EQ((*listed)[1].id, older.id);
  expect_failure(read_run(folder(), "copy").error(), "週次在庫を読み込めませんでした。");
  // A run file that is absent fails with file_not_found, a different code from a file that is
  // present but unreadable.
  EXPECT_EQ(read_run(folder(), "missing").error(), (Error{ErrorCode::file_not_found, "週次在庫が見つかりませんでした。"}));

  // An unreadable run file stops the listing and is named.
  fs::create_directory(folder() / "folder.json");
  expect_failure(list_runs(folder()).error(), "週次在庫を読み込めませんでした。", "folder.json");
  expect_failure(latest_run(folder()).error(), "週次在庫を読み込めませんでした。", "folder.json");
}

TEST_F(WeeklyStore, RewritesThroughATemporaryFile) {
  auto run = sample_run();
  ASSERT_TRUE(save_run(folder(), run));
  // A link planted at the name the temporary file once had is left alone.
  const auto victim = data_dir() / "victim.txt";
  write_data_file("victim.txt", "keep");
  // The link sits at the run's temporary name; the rewrite below must neither write through it
  // into the target nor remove it.
  fs::create_symlink(victim, folder() / (run.id + ".json.tmp"));
  run.rows[0].decision.status = WeeklyCockpitDecisionStatus::approved;
  ASSERT_TRUE(write_run(folder(), run));
  EXPECT_EQ(read_run(folder(), run.id), run);
  EXPECT_EQ(read_file(victim), std::string("keep"));
  EXPECT_TRUE(fs::is_symlink(folder() / (run.id + ".json.tmp")));
  // The link is removed so the later name check sees only run files.
  fs::remove(folder() / (run.id + ".json.tmp"));

  // A rewrite that cannot replace the run file leaves it as it was, and no
  // temporary file behind.
  auto other = sample_run(1);
  // A folder at the second run's path makes replacing that file fail.
  fs::create_directory(folder() / (other.id + ".json"));
  auto failed = write_run(folder(), other);
  ASSERT_FALSE(failed);
  expect_failure(failed.error(), "週次在庫を保存できませんでした。");
  EXPECT_EQ(read_run(folder(), run.id), run);
  // Only the two run paths remain, so the failed rewrite left no temporary file behind.
  const auto names = testing::file_names_in(folder());
  std::vector<std::string> expected{other.id + ".json", run.id + ".json"};
  std::ranges::sort(expected);
  EXPECT_EQ(names, expected);
}

TEST_F(WeeklyStore, OutputFileNamesKeepWhatIsNotGiven) {
  const auto run = sample_run();
  ASSERT_TRUE(save_run(folder(), run));
  ASSERT_TRUE(set_output_file_names(folder(), run.id, "orders.csv", std::nullopt));
  // A name given as nullopt keeps the stored one, so after the two calls both names are set.
  auto updated = set_output_file_names(folder(), run.id, std::nullopt, "orders.pdf");
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->output_csv_file_name, "orders.csv");
  EXPECT_EQ(updated->output_pdf_file_name, "orders.pdf");
  EXPECT_EQ(read_run(folder(), run.id), *updated);
  // An unknown id fails with file_not_found rather than creating a run.
  EXPECT_EQ(set_output_file_names(folder(), "gone", "a.csv", std::nullopt).error(),
            (Error{ErrorCode::file_not_found, "週次在庫が見つかりませんでした。"}));
}

TEST_F(WeeklyStore, DeleteAndClear) {
  const auto a = sample_run(0), b = sample_run(1);
  ASSERT_TRUE(save_run(folder(), a));
  ASSERT_TRUE(save_run(folder(), b));
  write_data_file("weekly_cockpit/" + a.id + ".json.tmp", "{");
  write_data_file("weekly_cockpit/" + b.id + ".json.tmp-12-345", "{");
  write_data_file("weekly_cockpit/notes.txt", "x");
  // Deleting a run that was never saved still succeeds; an absent file is not an error.
  EXPECT_TRUE(delete_run(folder(), "never_saved"));
  ASSERT_TRUE(delete_run(folder(), a.id));
  EXPECT_FALSE(fs::exists(folder() / (a.id + ".json")));
  EXPECT_TRUE(fs::exists(folder() / (a.id + ".json.tmp")));  // a rewrite's leftover stays

  ASSERT_TRUE(save_run(folder(), a));
  // After a is saved again the folder holds a.json, b.json and the two temporary leftovers, and
  // clearing removes all four while notes.txt stays.
  EXPECT_EQ(clear_runs(folder()), 4u);
  EXPECT_TRUE(fs::exists(folder() / "notes.txt"));
  // A folder that does not exist clears nothing and reports zero.
  EXPECT_EQ(clear_runs(data_dir() / "nowhere"), 0u);
}

}  // namespace
}  // namespace tavrel
