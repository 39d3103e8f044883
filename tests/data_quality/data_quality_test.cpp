// The input data-quality check: expected and available months, the issues
// in their fixed order, and the gathering of the command.
#include <gtest/gtest.h>

#include "data_quality/data_quality.hpp"
#include "data_quality/data_quality_command.hpp"
#include "platform/json_stream.hpp"
#include "prediction/prediction_store_fixtures.hpp"
#include "forecast_review/review_store_fixtures.hpp"

namespace tavrel::data_quality {
namespace {

using S = DataQualitySeverity;

// Builds a Date from plain year, month and day numbers so that the cases below read as calendar
// dates.
Date day(int y, unsigned m, unsigned d) { return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}; }

// Starts from the stored_event helper with key "k" and overwrites only the dispensing date and
// receipt month, the two inputs that event_month reads.
StoredInventoryEvent event_in(std::optional<Date> date, std::optional<std::string> receipt_month = std::nullopt) {
  auto e = testing::stored_event("k");
  e.dispensing_date = date;
  e.receipt_month = std::move(receipt_month);
  return e;
}

// Collects the issue codes in report order, so comparing with a vector checks both which issues
// appear and their fixed order.
std::vector<std::string> codes(const InventoryDataQualityReport& r) {
  std::vector<std::string> out;
  for (const auto& i : r.issues) out.push_back(i.code);
  return out;
}

// history_months_for gives the first day of each whole month before the start's month, oldest
// first. For example, a start of 2026-05-12 with 3 gives February, March and April. Only the
// lengths 1, 3 and 6 yield months in these cases; 0, 2 and 12 yield an empty list.
TEST(DataQualityMonths, ExpectedAndEventMonths) {
  struct Case {
    const char* name;
    Date start;
    std::uint8_t history;
    std::vector<Date> expected;
  };
  // The year-end case shows the window crossing into the previous year: a start in January 2026
  // with 3 gives October to December 2025.
  const Case cases[] = {
      {"three months", day(2026, 5, 12), 3, {day(2026, 2, 1), day(2026, 3, 1), day(2026, 4, 1)}},
      {"across the year end", day(2026, 1, 31), 3, {day(2025, 10, 1), day(2025, 11, 1), day(2025, 12, 1)}},
      {"one month", day(2026, 3, 1), 1, {day(2026, 2, 1)}},
      {"six months", day(2026, 3, 1), 6, {day(2025, 9, 1), day(2025, 10, 1), day(2025, 11, 1), day(2025, 12, 1), day(2026, 1, 1), day(2026, 2, 1)}},
      {"two months expect nothing", day(2026, 3, 1), 2, {}},
      {"zero", day(2026, 3, 1), 0, {}},
      {"twelve", day(2026, 3, 1), 12, {}},
  };
  for (const auto& c : cases) {
    // Names the failing case in the output, since all cases share one test.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(history_months_for(c.start, c.history), c.expected);
  }

  // A dispensing date wins over the receipt month: the date in May 2024 gives 2024-05-01 even
  // though the receipt month says 2023.
  EXPECT_EQ(event_month(event_in(day(2024, 5, 31), "202301")), day(2024, 5, 1));
  // Without a date, the receipt month is read in either the "YYYY-MM" or the "YYYYMM" form.
  EXPECT_EQ(event_month(event_in(std::nullopt, "2024-05")), day(2024, 5, 1));
  EXPECT_EQ(event_month(event_in(std::nullopt, "202405")), day(2024, 5, 1));
  // Other separators and a month of 13 are not read, and an event with neither a date nor a
  // receipt month has no month.
  EXPECT_EQ(event_month(event_in(std::nullopt, "2024/05")), std::nullopt);
  EXPECT_EQ(event_month(event_in(std::nullopt, "202413")), std::nullopt);
  EXPECT_EQ(event_month(event_in(std::nullopt)), std::nullopt);
}

TEST(DataQualityIssues, FixedOrderCountsAndStatus) {
  // A start of 2026-05-12 with three history months expects February to April 2026, as checked on
  // every case below.
  const Date start = day(2026, 5, 12);
  // One event per expected month, April only through its receipt month, so the clean case reports
  // no missing month.
  auto full = [&] {
    return std::vector<StoredInventoryEvent>{event_in(day(2026, 2, 3)), event_in(day(2026, 3, 3)),
                                             event_in(std::nullopt, "2026-04")};
  };
  // February without a quantity, March without days supply or name, and
  // an event of no readable month without a code: April is missing.
  auto flawed = full();
  flawed[0].dispensed_quantity.reset();
  flawed[1].days_supply.reset();
  flawed[1].drug_name = " \u3000";
  // A slash makes the receipt month unreadable. With no dispensing date either, this event has no
  // month, so April goes missing and the event counts once under UNKNOWN_DISPENSING_DATE.
  flawed[2].receipt_month = "2026/04";
  flawed[2].drug_code.clear();

  struct Case {
    const char* name;
    std::vector<StoredInventoryEvent> events;
    bool master;
    std::uint64_t duplicates, unreadable;
    std::optional<std::string> mismatch;
    S status;
    std::vector<std::string> codes;
    std::vector<std::uint64_t> counts;
  };
  // Flag-like issues carry count 0: PHARMACY_DATA_MISMATCH for any mismatch text, and
  // DRUG_MASTER_NOT_CONFIGURED when no master is set. DRUG_MASTER_NOT_FOUND counts 2, matching the
  // blank name and the cleared code. A duplicate alone gives warning and a clean input gives info.
  const Case cases[] = {
      {"clean", full(), true, 0, 0, std::nullopt, S::info, {}, {}},
      {"nothing at all", {}, false, 0, 0, std::nullopt, S::blocking,
       {"NO_RECEIPT_EVENTS", "MISSING_RECEIPT_MONTH", "DRUG_MASTER_NOT_CONFIGURED"}, {0, 3, 0}},
      {"every issue", flawed, false, 2, 1, "別の薬局", S::blocking,
       {"MISSING_RECEIPT_MONTH", "DUPLICATE_RECEIPT_FILE", "UNREADABLE_RECEIPT_FILE", "PHARMACY_DATA_MISMATCH",
        "UNKNOWN_DISPENSING_DATE", "UNKNOWN_DISPENSED_QUANTITY", "UNKNOWN_DAYS_SUPPLY", "DRUG_MASTER_NOT_CONFIGURED",
        "DRUG_MASTER_NOT_FOUND"},
       {1, 2, 1, 0, 1, 1, 1, 0, 2}},
      {"warnings only", full(), true, 1, 0, std::nullopt, S::warning, {"DUPLICATE_RECEIPT_FILE"}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The arguments are the events, the start, a history of 3 months, whether a drug master is
    // configured, the duplicate and unreadable file counts, and the optional mismatch text.
    auto r = analyze_input_quality(c.events, start, 3, c.master, c.duplicates, c.unreadable, c.mismatch);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(codes(r), c.codes);
    std::vector<std::uint64_t> counts;
    for (const auto& i : r.issues) counts.push_back(i.count);
    EXPECT_EQ(counts, c.counts);
    // The expected months are always the "YYYY-MM" strings of the window, whatever the events
    // hold.
    EXPECT_EQ(r.expected_months, (std::vector<std::string>{"2026-02", "2026-03", "2026-04"}));
  }
}

TEST(DataQualityIssues, MissingMonthsAreNamedAndAvailableMonthsAreNotLimited) {
  // A start of 2026-05-01 expects February to April 2026. Only the March event falls inside that
  // window, while December 2025 and January 2024 lie outside it.
  auto r = analyze_input_quality({event_in(day(2025, 12, 3)), event_in(day(2024, 1, 9)), event_in(day(2026, 3, 30))},
                                 day(2026, 5, 1), 3, true, 0, 0, std::nullopt);
  // The available months are every month found among the events, sorted and kept even outside the
  // expected window.
  EXPECT_EQ(r.available_months, (std::vector<std::string>{"2024-01", "2025-12", "2026-03"}));
  ASSERT_EQ(r.issues.size(), 1u);
  const auto& missing = r.issues[0];
  EXPECT_EQ(missing.message, "この分析には2026年02月分、2026年04月分が不足しています。");
  // March is present through 2026-03-30, so only February and April are named, and the count
  // equals the number of missing months.
  EXPECT_EQ(missing.months, (std::vector<std::string>{"2026-02", "2026-04"}));
  EXPECT_EQ(missing.count, 2u);
  EXPECT_EQ(missing.severity, S::warning);
  EXPECT_EQ(r.status, S::warning);

  // Read back as the weekly run stores it; every key is required.
  auto text = to_json_text(r, JsonStyle::pretty).value();
  // The pretty JSON text reads back to an equal report.
  EXPECT_EQ(read_stream_document<InventoryDataQualityReport>(text).value(), r);
  auto j = parse_json(text).value();
  j["issues"][0].erase("months");
  // Dropping the months key from an issue makes the whole report unreadable.
  EXPECT_FALSE(read_stream_document<InventoryDataQualityReport>(j.dump()));
  // An issue also reads in array form as code, severity, message, count and months. An unknown
  // severity string is rejected.
  EXPECT_TRUE(read_stream_document<DataQualityIssue>(R"(["X","warning","m",1,[]])"));
  EXPECT_FALSE(read_stream_document<DataQualityIssue>(R"(["X","fatal","m",1,[]])"));
}

// Runs the command against the test's data directory, using a full request in which only the
// prediction start date varies.
class DataQualityCommand : public testing::DataDirTest {
 protected:
  static Json request(std::string start) {
    Json q = {{"predictionStartDate", start}, {"predictionEndDate", "2026-05-07"}, {"historyMonths", 3},
              {"filePaths", Json::array()}, {"businessDayAdjustment", false}, {"includeAcute", false},
              {"includePrn", false}, {"includeTopicalOnly", false},
              {"businessDays", {{"monday", true}, {"tuesday", true}, {"wednesday", true}, {"thursday", true},
                                {"friday", true}, {"saturday", false}, {"sunday", false}}},
              {"safetyFactors", {{"high", 1.0}, {"medium", 1.25}, {"low", 1.5}}}};
    return q;
  }
  // The command takes its request nested under a "request" key, as JSON text.
  CommandAnswer analyze(const Json& q) { return call("analyze_inventory_data_quality", Json{{"request", q}}.dump()); }
};

TEST_F(DataQualityCommand, EmptySelection) {
  // With no files and no saved datasets, the command gives the same three issues as the empty unit
  // case above.
  auto answer = analyze(request("2026-05-12"));
  ASSERT_TRUE(answer.ok) << answer.json;
  auto report = parse_json(answer.json).value();
  EXPECT_EQ(report["status"], "blocking");
  EXPECT_EQ(report["expectedMonths"], Json({"2026-02", "2026-03", "2026-04"}));
  std::vector<std::string> found;
  for (const auto& i : report["issues"]) found.push_back(i["code"]);
  EXPECT_EQ(found, (std::vector<std::string>{"NO_RECEIPT_EVENTS", "MISSING_RECEIPT_MONTH", "DRUG_MASTER_NOT_CONFIGURED"}));
  // The secret key is created on the way.
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "inventory_patient_key.bin"));
}

TEST_F(DataQualityCommand, SavedDatasetEventsAndFailureOrder) {
  auto e = testing::stored_event("1");
  e.dispensing_date = day(2026, 4, 2);
  // Saves one dataset with a single event dated 2026-04-02, so April is the only available month.
  testing::store_dataset(data_dir(), "receipt_dataset_1", "2026-05-01T00:00:00Z", {e});
  auto q = request("2026-05-12");
  q["savedDatasetIds"] = {"receipt_dataset_1"};
  // With an empty drugMasterPath, the expected answer below carries neither drug-master issue.
  q["drugMasterPath"] = "";
  auto answer = analyze(q);
  ASSERT_TRUE(answer.ok) << answer.json;
  // The exact text pins the key order and the compact form of the answer.
  EXPECT_EQ(answer.json,
            R"({"status":"warning","expectedMonths":["2026-02","2026-03","2026-04"],"availableMonths":["2026-04"],)"
            R"("issues":[{"code":"MISSING_RECEIPT_MONTH","severity":"warning","message":"この分析には2026年02月分、2026年03月分が不足しています。","count":2,"months":["2026-02","2026-03"]}]})");

  // A start date with slashes fails with PARSE_FAILED before any analysis.
  EXPECT_EQ(analyze(request("2026/05/12")).json,
            R"({"code":"PARSE_FAILED","message":"発注対象期間の開始日を確認してください。"})");
  q = request("2026/05/12");
  // With the same bad date plus an unknown dataset id, the answer is FILE_NOT_FOUND, so the saved
  // datasets are looked up before the start date is read.
  q["savedDatasetIds"] = {"receipt_dataset_9"};
  EXPECT_EQ(analyze(q).json, R"({"code":"FILE_NOT_FOUND","message":"保存済み加工データが見つかりませんでした。"})");
}

TEST_F(DataQualityCommand, UnreadableFileIsReportedNotFailed) {
  auto q = request("2026-05-12");
  // A path that does not exist is reported as an issue inside an ok answer rather than failing the
  // command.
  q["filePaths"] = {(root() / "missing.cyo").string()};
  auto answer = analyze(q);
  ASSERT_TRUE(answer.ok) << answer.json;
  auto report = parse_json(answer.json).value();
  std::vector<std::string> found;
  for (const auto& i : report["issues"]) found.push_back(i["code"]);
  // The unreadable file adds UNREADABLE_RECEIPT_FILE and PHARMACY_DATA_MISMATCH to the issues of
  // an empty selection, in this fixed order.
  EXPECT_EQ(found, (std::vector<std::string>{"NO_RECEIPT_EVENTS", "MISSING_RECEIPT_MONTH", "UNREADABLE_RECEIPT_FILE",
                                             "PHARMACY_DATA_MISMATCH", "DRUG_MASTER_NOT_CONFIGURED"}));
}

}  // namespace
}  // namespace tavrel::data_quality
