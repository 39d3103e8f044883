// The approved forecast corrections: the file, its readers and writers, and
// the approval checked against a rebuilt review.
#include <gtest/gtest.h>

#include "prediction/forecast_corrections.hpp"
#include "forecast_review/forecast_review_commands.hpp"
#include "prediction/snapshot_store.hpp"
#include "prediction/prediction_store_fixtures.hpp"
#include "forecast_review/review_store_fixtures.hpp"

namespace tavrel::forecast_review {
namespace {

namespace fs = std::filesystem;

// Builds a Date from plain year, month and day numbers.
Date day(int y, unsigned m, unsigned d) { return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}; }

// Works in a fresh data directory where corrections share the inventory_predictions folder with
// the prediction snapshots.
class ForecastCorrections : public testing::DataDirTest {
 protected:
  fs::path file() const { return data_dir() / "inventory_predictions" / "forecast_corrections.json"; }

  // Two evaluated weekly runs in which drug 620000001 (medium, base 1.25)
  // was dispensed 15 against 10 predicted: a raise to 1.08 is proposed.
  void store_two_shortfalls() {
    std::vector<StoredInventoryEvent> events;
    for (int i = 0; i < 2; ++i) {
      // The two periods start on 2026-03-02 and 2026-03-09 and each lasts seven days.
      const Date start = *add_days(day(2026, 3, 2), i * 7);
      // Each run is made the day before its period starts, which keeps the period evaluable.
      auto s = testing::prediction_snapshot("inventory_prediction_" + std::to_string(i),
                                            format_date(*add_days(start, -1)) + "T10:00:00+00:00", 0);
      s.prediction_start_date = format_date(start);
      s.prediction_end_date = format_date(*add_days(start, 6));
      s.rows = {testing::prediction_row("620000001", 10)};
      testing::store_snapshot(data_dir(), s);
      auto e = testing::stored_event("w" + std::to_string(i));
      // Each week's event falls inside its period: 15 dispensed against 10 predicted is a
      // shortfall.
      e.dispensing_date = *add_days(start, 3);
      e.dispensed_quantity = 15;
      events.push_back(e);
    }
    // An unrelated drug code with no YJ codes adds nothing to 620000001. Its date of 2026-04-30
    // only moves the coverage past both period ends, so both periods are evaluated.
    auto late = testing::stored_event("late");
    late.dispensing_date = day(2026, 4, 30);
    late.drug_code = "999";
    late.yj_codes.clear();
    events.push_back(late);
    testing::store_dataset(data_dir(), "receipt_dataset_1", "2026-05-01T00:00:00+00:00", events);
  }

  // The default evidence count of 99 shows that the stored count comes from the proposal rather
  // than the request.
  CommandAnswer approve(double multiplier, std::string code = "620000001", int evidence = 99) {
    Json request = {{"drugCode", code}, {"safetyFactorMultiplier", multiplier}, {"evidencePeriodCount", evidence}};
    return call("approve_forecast_correction", Json{{"request", request}}.dump());
  }
};

TEST_F(ForecastCorrections, ApprovalStoresTheProposalsValueAndTheNextStepFollows) {
  store_two_shortfalls();
  // Two existing entries whose codes fall either side of 620000001 show that the new entry lands
  // between them in drug-code order.
  write_corrections(file(), {{"620000000", 1.1, "2026-01-01T00:00:00+00:00", 2},
                             {"620000009", 0.9, "2026-01-01T00:00:00+00:00", 3}})
      .value();

  auto first = approve(1.081);  // within the tolerance of 1.08
  ASSERT_TRUE(first.ok) << first.json;
  auto stored = read_corrections(file()).value();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].drug_code, "620000000");
  EXPECT_EQ(stored[1].drug_code, "620000001");
  EXPECT_EQ(stored[2].drug_code, "620000009");
  // The stored multiplier is the proposal's 1.08, not the requested 1.081.
  EXPECT_EQ(stored[1].safety_factor_multiplier, 1.08);
  EXPECT_EQ(stored[1].evidence_period_count, 2u);  // the proposal's, not the request's 99
  // The answer is the whole stored list in compact JSON.
  EXPECT_EQ(first.json, to_json_text(stored).value());

  auto review = get_forecast_review().value();
  ASSERT_TRUE(review.periods[0].rows[0].correction_proposal);
  // Once 1.08 is approved, the proposal moves to the next step of 1.16, while the row reports the
  // approved 1.08.
  EXPECT_EQ(review.periods[0].rows[0].correction_proposal->suggested_multiplier, 1.16);
  EXPECT_EQ(review.periods[0].rows[0].approved_multiplier, 1.08);

  // Approving 1.08 again no longer matches the current proposal and is refused.
  auto stale = approve(1.08);
  EXPECT_FALSE(stale.ok);
  EXPECT_EQ(stale.json, R"({"code":"PARSE_FAILED","message":"学習補正の値が最新の答え合わせ結果と一致しません。再読み込みして確認してください。"})");
  // A new approval for the same drug replaces its entry, so there are still three.
  ASSERT_TRUE(approve(1.16).ok);
  stored = read_corrections(file()).value();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1].safety_factor_multiplier, 1.16);

  // Only snapshots are listed from the shared folder.
  EXPECT_EQ(list_prediction_snapshots(data_dir() / "inventory_predictions").value().size(), 2u);
  // The review returns the stored corrections unchanged.
  EXPECT_EQ(get_forecast_review().value().approved_corrections, stored);
}

TEST_F(ForecastCorrections, RefusedApprovalsLeaveTheFileAlone) {
  store_two_shortfalls();
  const std::string invalid = R"({"code":"PARSE_FAILED","message":"学習補正の内容が不正です。"})";
  const std::string no_proposal =
      R"({"code":"PARSE_FAILED","message":"現在の答え合わせ結果では、この学習補正を承認できません。再読み込みして確認してください。"})";
  const std::string mismatch =
      R"({"code":"PARSE_FAILED","message":"学習補正の値が最新の答え合わせ結果と一致しません。再読み込みして確認してください。"})";
  struct Case {
    const char* name;
    double multiplier;
    std::string code;
    std::string answer;
  };
  // The range 0.8 to 1.5 is inclusive: the bounds pass the range check and then fail only against
  // the proposal of 1.08. The code is not trimmed, so a leading space finds no proposal. Drug 999
  // has events but no evaluated rows. 1.0815 falls outside the tolerance that 1.081 falls within.
  const Case cases[] = {
      {"below 0.8", 0.79, "620000001", invalid},
      {"above 1.5", 1.51, "620000001", invalid},
      {"blank code", 1.08, " \u3000", invalid},
      {"code with a leading space", 1.08, " 620000001", no_proposal},
      {"drug without evidence", 1.08, "999", no_proposal},
      {"just outside the tolerance", 1.0815, "620000001", mismatch},
      {"lowest bound passes the check", 0.8, "620000001", mismatch},
      {"highest bound passes the check", 1.5, "620000001", mismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = approve(c.multiplier, c.code);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, c.answer);
    // No refused approval ever creates the corrections file.
    EXPECT_FALSE(fs::exists(file()));
  }
  // A request without evidencePeriodCount fails, and the error names the missing field.
  auto missing = call("approve_forecast_correction",
                      R"({"request":{"drugCode":"620000001","safetyFactorMultiplier":1.08}})");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.json.find("missing field `evidencePeriodCount`"), std::string::npos) << missing.json;
}

TEST_F(ForecastCorrections, FileFormAndReadingRules) {
  // A file that does not exist reads as an empty list.
  ASSERT_TRUE(read_corrections(file()).value().empty());
  ASSERT_TRUE(write_corrections(file(), {{"A", 1.08, "2026-05-01T00:00:00+00:00", 2}}));
  // The written form is pretty JSON with two-space indentation, keys in a fixed order and no
  // trailing newline.
  EXPECT_EQ(read_file(file()).value(),
            "[\n  {\n    \"drugCode\": \"A\",\n    \"safetyFactorMultiplier\": 1.08,\n    \"approvedAt\": "
            "\"2026-05-01T00:00:00+00:00\",\n    \"evidencePeriodCount\": 2\n  }\n]");
  // Nothing else is left in the folder that the snapshot listing would read.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), {}), 1);

  struct Case {
    const char* name;
    const char* text;
    std::optional<std::size_t> count;  // none: unreadable
  };
  // Whitespace around an array is accepted, elements may be arrays or objects, and unknown keys
  // are ignored. A missing or repeated key, a non-array or broken JSON makes the whole file
  // unreadable.
  const Case cases[] = {
      {"empty array", " [ ] \n", 0},
      {"array form and unknown keys", R"([["A",1.1,"t",2],{"drugCode":"B","x":1,"safetyFactorMultiplier":1,"approvedAt":"t","evidencePeriodCount":3}])", 2},
      {"missing key", R"([{"drugCode":"A","safetyFactorMultiplier":1.1,"approvedAt":"t"}])", std::nullopt},
      {"repeated key", R"([{"drugCode":"A","drugCode":"B","safetyFactorMultiplier":1.1,"approvedAt":"t","evidencePeriodCount":2}])", std::nullopt},
      {"not an array", R"({"drugCode":"A"})", std::nullopt},
      {"not JSON", "{", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the file, so the last case leaves "{" in place for the checks after the
    // loop.
    write_data_file("inventory_predictions/forecast_corrections.json", c.text);
    auto read = read_corrections(file());
    ASSERT_EQ(read.has_value(), c.count.has_value());
    if (c.count) {
      EXPECT_EQ(read->size(), *c.count);
    } else {
      // Every reading failure maps to output_write_failed with one shared message.
      EXPECT_EQ(read.error(), Error(ErrorCode::output_write_failed,
                                                   "学習補正データを読み書きできませんでした。"));
    }
  }
  // An unreadable file fails the review and the multipliers asked for, not
  // the ones left unused.
  auto review = call("get_forecast_review");
  EXPECT_EQ(review.json, R"({"code":"OUTPUT_WRITE_FAILED","message":"学習補正データを読み書きできませんでした。"})");
  // With false the file is not needed, and an empty map comes back even though the file is broken.
  EXPECT_TRUE(approved_correction_multipliers(false, file()).value().empty());
  EXPECT_EQ(approved_correction_multipliers(true, file()).error().code, ErrorCode::output_write_failed);

  write_data_file("inventory_predictions/forecast_corrections.json",
                  R"([["A",1.1,"t",2],["B",0.9,"t",3],["A",1.2,"t",2]])");
  // When a drug code repeats, the later entry's multiplier is kept: A gives 1.2.
  EXPECT_EQ(approved_correction_multipliers(true, file()).value(), (ApprovedMultipliers{{"A", 1.2}, {"B", 0.9}}));

  // Clearing deletes the file. Clearing again, with no file left, still succeeds and answers null.
  ASSERT_TRUE(call("clear_forecast_corrections_command").ok);
  EXPECT_FALSE(fs::exists(file()));
  auto again = call("clear_forecast_corrections_command");
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.json, "null");
  // After clearing, the review has no periods and no approved corrections.
  EXPECT_EQ(call("get_forecast_review").json, R"({"periods":[],"approvedCorrections":[]})");
}

}  // namespace
}  // namespace tavrel::forecast_review

#include "weekly/reset.hpp"

namespace tavrel::forecast_review {
namespace {

// Both correction files are removed, even when the seasonal one is unreadable.
TEST_F(ForecastCorrections, ResetClearsBothCorrectionFiles) {
  write_data_file("inventory_predictions/forecast_corrections.json", "[]");
  write_data_file("inventory_predictions/seasonal_corrections.json", "{");
  ASSERT_TRUE(clear_approved_correction_files());
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "inventory_predictions" / "seasonal_corrections.json"));
  // A second reset with both files already gone still succeeds.
  EXPECT_TRUE(clear_approved_correction_files());
}

}  // namespace
}  // namespace tavrel::forecast_review
