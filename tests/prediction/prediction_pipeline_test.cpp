/*
 * Tests the prediction pipeline over in-memory stored events and small claims files written to a
 * scratch folder. It covers request validation and the order its errors come in, the history range
 * taken from a period and a month count, and rows and summary counts with and without visit-cycle
 * learning. It also covers the fallback to the latest month in the data, freshly read lines
 * replacing stored ones, processed events equal to a plain filter-then-deduplicate, and recent
 * topical usage. Every fixture run goes through run_request with a key filled with 3 and version
 * "1.2.3", so each row carries that version.
 */
#include "prediction/prediction_pipeline.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "claims/claims_test_support.hpp"
#include "claims/event_deduplication.hpp"
#include "claims/patient_key.hpp"
#include "prediction/recent_usage.hpp"
#include "prediction/prediction_fixtures.hpp"
#include "support/test_support.hpp"
#include "claims/event_positions_support.hpp"

namespace tavrel {
namespace {

using namespace tavrel::testing;

constexpr const char* kPeriodMessage = "発注対象期間はYYYY-MM-DD形式で、終了日が開始日以降になるよう指定してください。";
constexpr const char* kWindowMessage = "予測ウィンドウの前倒し日数・遅れ日数は0〜30日で指定してください。";
constexpr const char* kMonthsMessage = "履歴月数は1、3、6のいずれかで指定してください。";
constexpr const char* kOutsideHistory = "履歴対象期間の範囲外の医薬品候補を集計から除外しました。";

// A stored event of one internal drug line, dated and filed in the month of
// `date`, with its own identity.
StoredInventoryEvent stored(std::string identity, std::string drug, Date date, std::int64_t days = 28,
                            double quantity = 28, std::string episode = "E", std::string patient = "P") {
  // Starts from an internal line, so the event is one the prediction counts; the quantity is set
  // after, because drug_line always writes 10.
  InventoryEvent e = internal(drug_line(std::move(episode), std::move(drug), days, date, std::move(patient)));
  e.dispensed_quantity = quantity;
  char month[16];
  // Receipt month as six digits, year then month: 14 April 2026 gives "202604".
  std::snprintf(month, sizeof month, "%04d%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()));
  e.receipt_month = month;
  e.identity_key = std::move(identity);
  // The content key is derived from the event's own fields and its patient key, so two helpers
  // called with the same arguments but different identities still share content; the identity
  // alone tells them apart.
  e.content_key = deduplication_material(e, e.patient_key.str());
  // from_event is dereferenced without a check, so these events must convert.
  return *StoredInventoryEvent::from_event(e);
}

class PredictionPipeline : public ::testing::Test {
 protected:
  // A fresh key for each test; a test that extracts claims itself must use this same key_ so its
  // keyed identifiers match those of the run.
  void SetUp() override { key_.fill(3); }
  std::string claims_file(const std::string& name, std::string_view content) {
    return dir_.write(name, std::string(content));
  }
  // No stored events and no drug master by default; without a master the run adds a drug-master
  // warning first, as the fresh-events test checks.
  PredictionRun run(const InventoryPredictionRequest& request, const std::vector<StoredInventoryEvent>& events = {},
                    const std::optional<DrugMaster>& master = std::nullopt) {
    return run_request(request, master, key_, events, "1.2.3", {}, {});
  }

  ScratchDir dir_;
  SecretKey key_{};
};

// Validation checks the period first, then the early and late windows, then the history months,
// and stops at the first failure. When several fields are bad, as in "period before window", only
// the period message is reported. Window failures carry the period's error code with their own
// message. The summary echoes the sent period text only when the period fails; once it passes, the
// trimmed dates are shown, as in "early 31".
TEST_F(PredictionPipeline, ValidationAnswersAndTheirOrder) {
  struct Case {
    const char* name;
    const char* start;
    const char* end;
    std::uint8_t early, late, months;
    std::optional<ErrorCode> code;
    const char* message;
    const char* summary_start;
    const char* summary_end;
  };
  using C = ErrorCode;
  const Case cases[] = {
      {"end before start", "2026-05-10", "2026-05-09", 0, 0, 1, C::invalid_prediction_period, kPeriodMessage,
       "2026-05-10", "2026-05-09"},
      {"start equal to end", "2026-05-10", "2026-05-10", 0, 0, 1, std::nullopt, nullptr, "2026-05-10", "2026-05-10"},
      {"spaces around are trimmed", " 2026-05-10 ", "2026-05-16\t", 0, 0, 1, std::nullopt, nullptr, "2026-05-10",
       "2026-05-16"},
      {"slashes fail, sent text kept", " 2026/05/10", "2026-05-16", 0, 0, 1, C::invalid_prediction_period,
       kPeriodMessage, " 2026/05/10", "2026-05-16"},
      {"no real date", "2026-02-30", "2026-05-16", 0, 0, 1, C::invalid_prediction_period, kPeriodMessage,
       "2026-02-30", "2026-05-16"},
      {"early 30 passes", "2026-05-10", "2026-05-16", 30, 30, 6, std::nullopt, nullptr, "2026-05-10", "2026-05-16"},
      {"early 31 fails with the period code", " 2026-05-10", "2026-05-16", 31, 0, 1, C::invalid_prediction_period,
       kWindowMessage, "2026-05-10", "2026-05-16"},
      {"late 31", "2026-05-10", "2026-05-16", 0, 31, 1, C::invalid_prediction_period, kWindowMessage, "2026-05-10",
       "2026-05-16"},
      {"2 months", "2026-05-10", "2026-05-16", 0, 0, 2, C::invalid_history_months, kMonthsMessage, "2026-05-10",
       "2026-05-16"},
      {"0 months", "2026-05-10", "2026-05-16", 0, 0, 0, C::invalid_history_months, kMonthsMessage, "2026-05-10",
       "2026-05-16"},
      {"3 months", "2026-05-10", "2026-05-16", 0, 0, 3, std::nullopt, nullptr, "2026-05-10", "2026-05-16"},
      {"period before window", "x", "2026-05-16", 31, 0, 2, C::invalid_prediction_period, kPeriodMessage, "x",
       "2026-05-16"},
      {"window before months", "2026-05-10", "2026-05-16", 0, 40, 2, C::invalid_prediction_period, kWindowMessage,
       "2026-05-10", "2026-05-16"},
  };
  for (const auto& c : cases) {
    auto request = base_request();
    request.prediction_start_date = c.start;
    request.prediction_end_date = c.end;
    request.early_window_days = c.early;
    request.late_window_days = c.late;
    request.history_months = c.months;
    // Two names that do not exist: a request that passes validation gets exactly one file error
    // per name, so two errors mark a valid request.
    request.file_paths = {"a.txt", "b.txt"};
    // Claims files are read only after validation; these names would fail.
    const auto result = run(request);
    const auto& s = result.response.summary;
    EXPECT_EQ(s.prediction_start_date, c.summary_start) << c.name;
    EXPECT_EQ(s.prediction_end_date, c.summary_end) << c.name;
    EXPECT_EQ(s.input_file_count, 2u) << c.name;
    if (!c.code) {
      // Valid: the run reached the claims files, whose errors are its only ones.
      EXPECT_EQ(result.response.errors.size(), 2u) << c.name;
      for (const auto& e : result.response.errors) {
        EXPECT_NE(e.code, ErrorCode::invalid_prediction_period) << c.name;
        EXPECT_NE(e.code, ErrorCode::invalid_history_months) << c.name;
      }
      continue;
    }
    // A refused run equals an empty response except for its one error, the file count and the
    // echoed request fields, so any other field filled in would fail here.
    InventoryPredictionResponse expected;
    expected.errors = {Error(*c.code, c.message)};
    expected.summary.input_file_count = 2;
    expected.summary.error_count = 1;
    expected.summary.prediction_start_date = c.summary_start;
    expected.summary.prediction_end_date = c.summary_end;
    expected.summary.early_window_days = c.early;
    expected.summary.late_window_days = c.late;
    expected.summary.history_months = c.months;
    EXPECT_EQ(result.response, expected) << c.name;
    EXPECT_TRUE(result.processed_events.empty()) << c.name;
  }
}

// The range is whole calendar months: it starts `months` months before the start date's month and
// ends on the last day of the month before the end date's month. For 28 April to 4 May with one
// month, that gives 1 March to 30 April, because the period touches both April and May.
TEST_F(PredictionPipeline, HistoryRange) {
  struct Case {
    Date start, end;
    unsigned months;
    Date first, last;
  };
  const Case cases[] = {
      {ymd(2026, 5, 10), ymd(2026, 5, 16), 3, ymd(2026, 2, 1), ymd(2026, 4, 30)},
      {ymd(2026, 5, 10), ymd(2026, 5, 16), 1, ymd(2026, 4, 1), ymd(2026, 4, 30)},
      {ymd(2026, 4, 28), ymd(2026, 5, 4), 1, ymd(2026, 3, 1), ymd(2026, 4, 30)},
      {ymd(2026, 1, 15), ymd(2026, 1, 21), 6, ymd(2025, 7, 1), ymd(2025, 12, 31)},
      {ymd(2024, 3, 1), ymd(2024, 3, 7), 1, ymd(2024, 2, 1), ymd(2024, 2, 29)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(history_range_for(c.start, c.end, c.months), (HistoryRange{c.first, c.last}))
        << format_date(c.start) << " " << c.months;
  }
}

// No files and no events: success with nothing to show, and no snapshot is made.
TEST_F(PredictionPipeline, EmptyRunSucceeds) {
  const auto result = run(base_request());
  EXPECT_TRUE(result.response.success);
  EXPECT_TRUE(result.response.rows.empty());
  EXPECT_TRUE(result.response.warnings.empty());
  EXPECT_FALSE(result.response.snapshot_id.has_value());
  EXPECT_EQ(result.response.summary.prediction_start_date, "2026-05-10");
}

// With one month of history, the range is 1 to 30 April. Only the 14 April visit of A is counted,
// and its three earlier visits make the outside-history warning with count 3. A's episodes differ
// per visit, so the learned 30-day cycle comes from the patient's visit intervals. B has one
// visit, nothing to learn from, and falls back to its supply: 20 April + 24 days = 14 May.
TEST_F(PredictionPipeline, RowsSummaryAndLearnedCycles) {
  // One patient every 30 days; the April visit lies in the history range and
  // comes back on 14 May either way (learned 30 days or 28 days supply).
  std::vector<StoredInventoryEvent> events;
  const Date visits[] = {ymd(2026, 1, 14), ymd(2026, 2, 13), ymd(2026, 3, 15), ymd(2026, 4, 14)};
  for (int i = 0; i < 4; ++i) {
    events.push_back(stored("id" + std::to_string(i), "A", visits[i], 28, 28, "E" + std::to_string(i)));
  }
  events.push_back(stored("b", "B", ymd(2026, 4, 20), 24, 10, "F"));  // 14 May too
  auto request = base_request();
  const auto learned = run(request, events);
  ASSERT_TRUE(learned.response.success);
  const auto& s = learned.response.summary;
  EXPECT_EQ(s.extracted_event_count, 5u);
  EXPECT_EQ(s.predicted_event_count, 2u);
  EXPECT_EQ(s.exported_drug_count, 2u);
  EXPECT_EQ(s.cycle_learning_applied_count, 1u);
  EXPECT_EQ(s.cycle_learning_fallback_count, 1u);
  EXPECT_EQ(s.suggested_early_window_days, 0);
  EXPECT_EQ(s.suggested_late_window_days, 0);
  EXPECT_EQ(learned.processed_events.size(), 2u);
  ASSERT_EQ(learned.response.warnings.size(), 1u);
  EXPECT_EQ(learned.response.warnings[0].message, kOutsideHistory);
  EXPECT_EQ(learned.response.warnings[0].count, 3u);
  EXPECT_EQ(s.warning_count, 1u);

  const auto& rows = learned.response.rows;
  ASSERT_EQ(rows.size(), 2u);
  // The row order follows drug code, A before B.
  EXPECT_EQ(rows[0].drug_code, "A");  // 28 × 0.85 × 1.1 = 26.18 → 27
  EXPECT_EQ(rows[0].minimum_stock_quantity, 27u);
  EXPECT_EQ(rows[0].main_reason, "同じ患者・定期内服薬セットの実績来局間隔をもとに、次回来局候補へ反映しました");
  EXPECT_EQ(rows[1].drug_code, "B");  // 10 × 0.6 × 1.25 = 7.5 → 8
  EXPECT_EQ(rows[1].minimum_stock_quantity, 8u);
  // All rows of one run share one generation time.
  EXPECT_EQ(rows[0].generated_at, rows[1].generated_at);
  EXPECT_EQ(rows[0].app_version, "1.2.3");

  // With learning off, both drugs fall back to days supply, no window is suggested and the reason
  // text changes.
  request.use_visit_cycle_learning = false;
  const auto plain = run(request, events);
  EXPECT_EQ(plain.response.summary.cycle_learning_applied_count, 0u);
  EXPECT_EQ(plain.response.summary.cycle_learning_fallback_count, 2u);
  EXPECT_FALSE(plain.response.summary.suggested_early_window_days.has_value());
  EXPECT_EQ(plain.response.rows[0].main_reason, "処方日数から再来局候補");
}

// April is empty, so the one-month range falls back to March, the latest month present. The two
// March lines are kept (count 2) and the February line is excluded (count 1).
TEST_F(PredictionPipeline, LatestMonthFallback) {
  // Only February and March data for a May period.
  const std::vector<StoredInventoryEvent> events{stored("a", "A", ymd(2026, 2, 20), 80),
                                                 stored("b", "A", ymd(2026, 3, 2), 70),
                                                 stored("c", "B", ymd(2026, 3, 20), 56)};
  const auto one = run(base_request(), events);
  EXPECT_EQ(one.response.warnings,
            (std::vector<InventoryWarning>{
                {InventoryWarningCode::inventory_outside_history_range,
                 "指定した発注対象期間の直前1か月に該当する候補がなかったため、入力データ内の最新履歴期間（2026-03-01〜"
                 "2026-03-31）を使いました。",
                 std::nullopt, 2},
                {InventoryWarningCode::inventory_outside_history_range,
                 "入力データ内の最新履歴期間の範囲外の医薬品候補を集計から除外しました。", std::nullopt, 1}}));
  EXPECT_EQ(one.processed_events.size(), 2u);
  // 2 March + 70 days and 20 March + 56 days both fall on 11 and 15 May.
  EXPECT_EQ(one.response.rows.size(), 2u);

  // Three months cover 1 February to 30 April, so the 20 January line is outside. Jan 20 + 110
  // days lands on 10 May, inside the period, yet no row appears because the line was excluded
  // before prediction. Only the exclusion warning appears, with no fallback.
  auto three = base_request();
  three.history_months = 3;
  const auto wide = run(three, {stored("a", "A", ymd(2026, 1, 20), 110)});
  EXPECT_EQ(wide.response.warnings,
            (std::vector<InventoryWarning>{
                {InventoryWarningCode::inventory_outside_history_range, kOutsideHistory, std::nullopt, 1}}));
  EXPECT_TRUE(wide.response.rows.empty());
}

// One RE header and one IY drug record give two records and a single dispensing event.
TEST_F(PredictionPipeline, FreshEventsWinAndFileErrorsDoNotStopTheRun) {
  const auto path = claims_file("m.cyo",
                                "RE,1,1127,202604,患者A,19600101,20260410\r\n"
                                "IY,1,610000001,10,28\r\n");
  const auto extraction = extract_stored_inventory_events({path}, std::nullopt, key_);
  ASSERT_EQ(extraction.events.size(), 1u);
  EXPECT_EQ(extraction.processed_file_count, 1u);
  EXPECT_EQ(extraction.total_record_count, 2u);
  EXPECT_TRUE(extraction.errors.empty());

  // The same dispensing stored earlier with another quantity.
  auto earlier = extraction.events[0];
  // Same identity with new content: the run must treat the freshly read line as a correction of
  // this stored one.
  earlier.dispensed_quantity = 99;
  earlier.event_content_key = earlier.event_dedup_key = "older content";

  auto request = base_request();
  // The second path is missing, which gives one error and success false, but the run still
  // finishes over the first file and the stored events.
  request.file_paths = {path, (dir_.path() / "missing.cyo").string()};
  const auto result = run(request, {earlier, stored("x", "X", ymd(2026, 4, 16), 28)});
  const auto& r = result.response;
  EXPECT_FALSE(r.success);
  ASSERT_EQ(r.errors.size(), 1u);
  ASSERT_GE(r.warnings.size(), 2u);
  EXPECT_EQ(r.warnings[0].code, InventoryWarningCode::drug_master_not_configured);
  EXPECT_FALSE(r.warnings[0].count.has_value());
  const auto correction = std::find_if(r.warnings.begin(), r.warnings.end(), [](const InventoryWarning& w) {
    return w.message == "週次累積データ内の訂正候補は、後から読み込んだ内容で更新して集計しました。";
  });
  ASSERT_NE(correction, r.warnings.end());
  EXPECT_EQ(correction->count, 1u);
  // Three extracted events: one read now and two stored. After the correction, the fresh line and
  // X remain as the two processed events.
  EXPECT_EQ(r.summary.extracted_event_count, 3u);
  EXPECT_EQ(r.summary.processed_file_count, 1u);
  EXPECT_EQ(r.summary.input_file_count, 2u);
  EXPECT_EQ(r.summary.error_count, 1u);
  EXPECT_EQ(r.summary.warning_count, r.warnings.size());
  ASSERT_EQ(result.processed_events.size(), 2u);
  const auto processed = result.processed_events.to_stored();
  const auto fresh = std::find_if(processed.begin(), processed.end(),
                                  [](const StoredInventoryEvent& e) { return e.drug_code == "610000001"; });
  ASSERT_NE(fresh, processed.end());
  EXPECT_EQ(fresh->dispensed_quantity, extraction.events[0].dispensed_quantity);
  // The stored X still makes its row.
  EXPECT_TRUE(std::any_of(r.rows.begin(), r.rows.end(), [](const auto& row) { return row.drug_code == "X"; }));
}

// A reference pipeline rebuilt by hand from the test helpers, used as the expected value.
TEST_F(PredictionPipeline, ProcessedEventsAreTheDeduplicatedHistory) {
  // Repeated identities with changing content, spread over several months,
  // some without an identity key: the events kept must be exactly those of
  // the plain filter-then-deduplicate, in the same order.
  std::vector<StoredInventoryEvent> events;
  for (int i = 0; i < 300; ++i) {
    // Dates step by 37 days modulo 140 from 1 January, so they spread over January to late May and
    // partly fall outside the 1 February to 30 April range.
    const Date date = *add_days(ymd(2026, 1, 1), (i * 37) % 140);
    auto numbered = [](const char* prefix, int n) {
      char text[32];
      std::snprintf(text, sizeof text, "%s%d", prefix, n);
      return std::string(text);
    };
    // Identities repeat over 97 values with changing quantities, over 13 drugs, 41 episodes and 11
    // patients, so deduplication has real collisions.
    auto e = stored(numbered("id", (i * 7919) % 97), numbered("D", i % 13), date, 28, i % 5 + 1.0,
                    numbered("E", i % 41), numbered("P", i % 11));
    // Every tenth event has no identity key, so both the keyed path and the unkeyed path of
    // deduplication are exercised.
    if (i % 10 == 0) e.event_identity_key.clear();
    events.push_back(std::move(e));
  }
  auto request = base_request();
  request.history_months = 3;
  const auto result = run(request, events);

  std::vector<InventoryEvent> all;
  for (const auto& e : events) all.push_back(e.to_event());
  std::vector<InventoryWarning> warnings;
  // The same period as base_request, with three months.
  const auto range = history_range_for(ymd(2026, 5, 10), ymd(2026, 5, 16), 3);
  const auto expected =
      stored_events_from(testing::deduplicated_events(
          testing::events_at(all, history_range_positions(all, range.first_day, range.last_day).positions), warnings));
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(result.processed_events.to_stored(), expected);
  // Written as the list of those stored events.
  EXPECT_EQ(*to_json_text(result.processed_events), *to_json_text(expected));
  // Each warning the reference deduplication made must also appear in the run's answer; the run
  // may add more.
  for (const auto& w : warnings) {
    EXPECT_NE(std::find(result.response.warnings.begin(), result.response.warnings.end(), w),
              result.response.warnings.end());
  }
}

// The usage window is the 30 days before the period start, 10 April to 9 May for a 10 May start.
// In each row of the table, the buffer matches the smaller of two values. The first is the total
// spread over the period's days: 30 over 30 days for 7 days gives 7. The second is the largest sum
// over one day or two neighbouring days: 10+15 = 25 out of 35.
TEST(RecentTopicalUsage, TotalsPeaksAndBuffers) {
  auto used = [](std::string drug, Date date, double quantity) {
    auto e = topical(drug_line("E", std::move(drug), 14, date));
    e.dispensed_quantity = quantity;
    return e;
  };
  struct Case {
    const char* name;
    std::vector<InventoryEvent> events;
    Date start, end;
    double total, buffer;
  };
  const Date may10 = ymd(2026, 5, 10);
  auto by_month = used("T", may10, 6);
  // Without a dispensing date, the event is placed by its claims month, here May, for a one-day
  // period: 6 / 30 × 1.
  by_month.dispensing_date.reset();
  by_month.receipt_month = "2026-05";
  const Case cases[] = {
      {"two neighbouring days", {used("T", ymd(2026, 5, 1), 10), used("T", ymd(2026, 5, 2), 20)}, may10,
       ymd(2026, 5, 16), 30, 7},
      {"the peak needs neighbouring days",
       {used("T", ymd(2026, 4, 11), 10), used("T", ymd(2026, 4, 13), 10), used("T", ymd(2026, 4, 14), 15)}, may10,
       ymd(2026, 6, 8), 35, 25},
      {"window edges: 10 April and 9 May in, 9 April and 10 May out",
       {used("T", ymd(2026, 4, 9), 100), used("T", ymd(2026, 4, 10), 3), used("T", ymd(2026, 5, 9), 5),
        used("T", may10, 100)},
       may10, ymd(2026, 6, 8), 8, 5},
      {"same day sums", {used("T", ymd(2026, 5, 9), 2), used("T", ymd(2026, 5, 9), 2.5)}, may10, ymd(2026, 6, 8), 4.5,
       4.5},
      {"claims month when there is no date", {by_month}, ymd(2026, 5, 20), ymd(2026, 5, 20), 6, 6.0 * 1 / 30},
      {"zero quantity does not count", {used("T", ymd(2026, 5, 1), 0)}, may10, ymd(2026, 5, 16), 0, 0},
  };
  for (const auto& c : cases) {
    auto events = c.events;
    apply_recent_topical_usage(events, c.start, c.end);
    for (const auto& e : events) {
      EXPECT_EQ(e.recent_usage_quantity, c.total) << c.name;
      EXPECT_EQ(e.recent_usage_buffer, c.buffer) << c.name;
    }
  }

  // Only topical, not as-needed events of a used drug carry it.
  std::vector<InventoryEvent> mixed{used("T", ymd(2026, 5, 1), 10), prn(used("T", ymd(2026, 5, 1), 10)),
                                    internal(drug_line("E", "T", 14, ymd(2026, 5, 1))), used("", ymd(2026, 5, 1), 10),
                                    used("U", ymd(2026, 3, 1), 10)};
  apply_recent_topical_usage(mixed, may10, ymd(2026, 6, 8));
  // Both topical lines count toward the total, 10 + 10.
  EXPECT_EQ(mixed[0].recent_usage_quantity, 20);  // the as-needed topical line counts in the total
  // Only mixed[0] keeps a buffer: the as-needed line, the internal line, the line with no drug
  // code and U, whose only use falls outside the window, all get 0.
  EXPECT_EQ(mixed[1].recent_usage_buffer, 0);
  EXPECT_EQ(mixed[2].recent_usage_buffer, 0);
  EXPECT_EQ(mixed[3].recent_usage_buffer, 0);
  EXPECT_EQ(mixed[4].recent_usage_buffer, 0);

  // A window before the calendar's start is skipped.
  std::vector<InventoryEvent> early{used("T", ymd(-32767, 1, 5), 10)};
  apply_recent_topical_usage(early, ymd(-32767, 1, 10), ymd(-32767, 1, 12));
  EXPECT_EQ(early[0].recent_usage_buffer, 0);
}

}  // namespace
}  // namespace tavrel
