// The seasonality analysis, month proration and the approved seasonal demand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "seasonality/seasonal_corrections.hpp"
#include "seasonality/seasonality.hpp"
#include "seasonality/seasonality_shares.hpp"
#include "prediction/prediction_store_fixtures.hpp"
#include "forecast_review/review_store_fixtures.hpp"

namespace tavrel::seasonality {
namespace {

namespace fs = std::filesystem;

Date day(int y, unsigned m, unsigned d) { return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}; }

// Never reset, so every event made in any test gets a fresh id from the fixture; only the
// uniqueness of the id matters here.
int serial = 0;

// Overrides the code, date, quantity and chronic flag on the fixture event. The name, unit and
// other flags keep the fixture's values, and later checks such as the unit "錠" and the name
// "ロキソ錠60mg" rely on them.
StoredInventoryEvent event(std::string code, Date date, std::optional<double> quantity) {
  auto e = testing::stored_event(std::to_string(++serial));
  e.drug_code = std::move(code);
  e.dispensing_date = date;
  e.dispensed_quantity = quantity;
  e.is_chronic_candidate = false;
  return e;
}

// Quantities of one drug for the twelve months before `target`, oldest first.
std::vector<StoredInventoryEvent> year_of(std::string code, Date target, const std::vector<double>& quantities) {
  std::vector<StoredInventoryEvent> events;
  // For a target of 2026-01-15 these are 2025-01 through 2025-12, so quantities needs at least
  // twelve entries, one per month.
  const auto months = previous_months(month_start(target), 12);
  // Each event falls on the tenth of its month.
  for (std::size_t i = 0; i < months.size(); ++i) events.push_back(event(code, *add_days(months[i], 9), quantities[i]));
  return events;
}

TEST(SeasonalityStatistics, ProfileFigures) {
  struct Case {
    const char* name;
    std::vector<double> quantities;
    double mean, cv, peak, seasonal;
    bool high;
  };
  // The expected figures use the population deviation and read negatives as zero. Seasonal demand
  // fits 0.6 × the same month a year back plus 0.4 × the mean of the last three months. In the
  // first case that is 0.6×30 + 0.4×(0+0+6)/3 = 18.8, with mean 36/12 = 3, deviation sqrt(828/12)
  // = sqrt(69) and peak 30/3 = 10. The last case reads -50 as 0, giving mean 1 and seasonal 0.4×4
  // = 1.6.
  const Case cases[] = {
      {"one peak a year ago", {30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6}, 3, std::sqrt(69.0) / 3, 10, 18.8, true},
      {"flat", {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, 10, 0, 1, 10, false},
      {"two halves", {12, 12, 12, 12, 12, 12, 18, 18, 18, 18, 18, 18}, 15, 0.2, 1.2, 12 * 0.6 + 18 * 0.4, false},
      {"negative counts as zero", {-50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12}, 1, std::sqrt(11.0), 12, 1.6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No approved codes are passed, so only the figures matter; the window ends before January
    // 2026.
    auto r = analyze_seasonality(year_of("620000001", day(2026, 1, 15), c.quantities), day(2026, 1, 15), {});
    ASSERT_TRUE(r.available);
    ASSERT_EQ(r.profiles.size(), 1u);
    const auto& p = r.profiles[0];
    EXPECT_NEAR(p.monthly_average_quantity, c.mean, 1e-12);
    EXPECT_NEAR(p.variation_coefficient, c.cv, 1e-12);
    EXPECT_NEAR(p.peak_ratio, c.peak, 1e-12);
    EXPECT_NEAR(p.seasonal_demand_quantity, c.seasonal, 1e-12);
    EXPECT_EQ(p.high_seasonality, c.high);
    // Month labels are "YYYY-MM" and run oldest first.
    EXPECT_EQ(p.monthly_quantities.front().month, "2025-01");
    EXPECT_EQ(p.monthly_quantities.back().month, "2025-12");
  }
}

TEST(SeasonalityAnalysis, WindowAndCompleteness) {
  const Date target = day(2026, 1, 1);
  auto events = year_of("620000001", target, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  // Only the twelve months before the target month count, so this 500 leaves the mean at 1.
  events.push_back(event("620000001", day(2026, 1, 3), 500.0));  // the target month is outside
  auto r = analyze_seasonality(events, target, {});
  EXPECT_EQ(r.target_month, "2026-01");
  EXPECT_EQ(r.coverage_months.front(), "2025-01");
  EXPECT_EQ(r.coverage_months.back(), "2025-12");
  ASSERT_EQ(r.profiles.size(), 1u);
  EXPECT_EQ(r.profiles[0].monthly_average_quantity, 1.0);

  // One month without any event: no profiles at all.
  events.erase(events.begin() + 4);
  r = analyze_seasonality(events, target, {});
  EXPECT_FALSE(r.available);
  EXPECT_EQ(r.missing_months, std::vector<std::string>{"2025-05"});
  EXPECT_TRUE(r.profiles.empty());
  // The JSON still opens with available, targetMonth and coverageMonths in this order when there
  // is no profile.
  EXPECT_TRUE(to_json_text(r).value().starts_with(
      R"({"available":false,"targetMonth":"2026-01","coverageMonths":["2025-01","2025-02",)"));

  // An event with a blank drug code fills the month but counts for no drug;
  // a claims month stands for its first day.
  auto filler = event("  ", day(2025, 5, 20), 7.0);
  // With the dispensing date gone, only the claims month places this event.
  filler.dispensing_date.reset();
  filler.receipt_month = "2025-05";
  events.push_back(filler);
  r = analyze_seasonality(events, target, {});
  ASSERT_TRUE(r.available);
  ASSERT_EQ(r.profiles.size(), 1u);
  // May is back in coverage, yet the drug's own May quantity stays zero.
  EXPECT_EQ(r.profiles[0].monthly_quantities[4].quantity, 0.0);
}

TEST(SeasonalityAnalysis, FirstEventRulesAndOrder) {
  const Date target = day(2026, 1, 15);
  // B is flat, so it sorts last.
  auto events = year_of("B", target, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  // The category comes from this event, the first A read, while its blank name and unit are passed
  // over in favour of the next event's.
  auto first = event("A", day(2025, 3, 1), 4.0);
  first.drug_name.clear();
  first.unit.clear();
  first.is_cold_medicine_candidate = true;
  auto second = event("A", day(2025, 2, 1), 4.0);  // earlier month, later event
  second.drug_name = "後の名前";
  second.is_topical = true;
  events.push_back(first);
  events.push_back(second);
  // The leading space makes a separate code: it is neither trimmed nor matched against the
  // approved "A".
  events.push_back(event(" A", day(2025, 2, 1), 8.0));     // another drug
  events.push_back(event("C", day(2025, 2, 1), 8.0));      // the same spread as " A", sorts after it
  // D has no quantity, so its mean is 0 and it gets no profile even though it is approved.
  events.push_back(event("D", day(2025, 2, 1), std::nullopt));  // mean 0
  auto r = analyze_seasonality(events, target, {"A", "D"});
  std::vector<std::string> codes;
  for (const auto& p : r.profiles) codes.push_back(p.drug_code);
  // Profiles run from the most uneven spread down. " A" and "C" tie and fall back to code order,
  // in which the space sorts first.
  EXPECT_EQ(codes, (std::vector<std::string>{" A", "C", "A", "B"}));
  const auto& a = r.profiles[2];
  EXPECT_EQ(a.drug_name, "後の名前");
  EXPECT_EQ(a.unit, "錠");
  // The cold-medicine flag on the first event wins over the topical flag on the second.
  EXPECT_EQ(a.category, "感染症・感冒系");
  EXPECT_TRUE(a.approved);
  EXPECT_FALSE(r.profiles[0].approved);
  // B's events keep the fixture's flags with chronic cleared, and they land in "その他".
  EXPECT_EQ(r.profiles[3].category, "その他");
}

// Kept per dataset, the shares give the analysis of the lists read one after
// another to the last bit: a drug's month spread over two lists is added up
// event by event ((0.1 + 0.2) + 0.3, not 0.1 + (0.2 + 0.3)), and the first
// event, name and unit are the first of all the lists.
TEST(SeasonalityShares, GiveTheAnalysisOfTheListsReadInTurn) {
  const Date target = day(2026, 1, 15);
  // A's January and December quantities start the float sums that the second list extends.
  auto first = year_of("A", target, {0.1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0.7});
  for (auto& e : first) e.drug_name.clear();
  first[0].unit.clear();
  first[0].is_topical = true;
  // Without a date this 9.0 is left out: the expected January total holds only 0.1, 0.2 and 0.3.
  auto no_date = event("A", day(2025, 1, 1), 9.0);
  no_date.dispensing_date.reset();
  first.push_back(no_date);
  // Before the twelve months and in the target's own month: in no profile.
  auto before_window = event("A", day(2024, 12, 31), 2.0);
  before_window.drug_name = "窓の外";
  first.insert(first.begin(), before_window);
  // C's only event lies in the target month, so C has no profile.
  first.push_back(event("C", day(2026, 1, 2), 5.0));
  std::vector<StoredInventoryEvent> second = {event("A", day(2025, 1, 20), 0.2), event("A", day(2025, 1, 21), 0.3),
                                              event("B", day(2025, 6, 2), -4.0), event("A", day(2025, 12, 9), 0.1)};
  // This is the first name read, because every earlier in-window A event had its name cleared and
  // the out-of-window "窓の外" does not count.
  second[0].drug_name = "二番目の名前";
  auto claims_month = event("  ", day(2025, 2, 1), 5.0);
  claims_month.dispensing_date.reset();
  // A compact claims month with a blank code fills February for no drug.
  claims_month.receipt_month = "202502";
  std::vector<StoredInventoryEvent> third = {claims_month, event("B", day(2025, 6, 3), 6.0)};
  // Guards that the two groupings really differ in floating point, so a sum taken in another order
  // would fail the exact checks below.
  ASSERT_NE((0.1 + 0.2) + 0.3, 0.1 + (0.2 + 0.3));

  const StoredEventLists lists = {first, second, third};
  const auto whole = SeasonalityIndex(lists).analyze(target, {"B"});
  ASSERT_TRUE(whole.available);
  std::vector<SeasonalityShare> shares;
  for (const auto& list : lists) {
    // Each share survives the round trip through its text entry unchanged.
    auto kept = share_of_entry(share_entry(seasonality_share(list)));
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, seasonality_share(list));
    shares.push_back(std::move(*kept));
  }
  // The pointers set the order in which lists are read, and that order fixes the sums and the
  // first events.
  const std::vector<const SeasonalityShare*> in_order = {&shares[0], &shares[1], &shares[2]};
  const auto from_shares = SeasonalityIndex(in_order).analyze(target, {"B"});
  // Equal JSON text stands for equal figures to the last bit.
  EXPECT_EQ(to_json_text(from_shares).value(), to_json_text(whole).value());
  const auto a = std::find_if(from_shares.profiles.begin(), from_shares.profiles.end(),
                              [](const auto& p) { return p.drug_code == "A"; });
  ASSERT_NE(a, from_shares.profiles.end());
  EXPECT_EQ(a->drug_name, "二番目の名前");
  // The category follows first[0], the first in-window A event, which is topical.
  EXPECT_EQ(a->category, "外用・皮膚科系");
  EXPECT_EQ(a->monthly_quantities[0].quantity, (0.1 + 0.2) + 0.3);

  // Read for the target's months alone, the shares answer alike.
  std::vector<SeasonalityShare> windowed;
  std::size_t all_groups = 0;
  std::size_t windowed_groups = 0;
  for (const auto& list : lists) {
    const auto full = seasonality_share(list);
    // Passing the analysis months drops what lies outside them, such as the 2024-12 event and C's
    // target-month event, so fewer groups remain.
    auto kept = share_of_entry(share_entry(full), analysis_months(target));
    ASSERT_TRUE(kept);
    all_groups += full.groups.size();
    windowed_groups += kept->groups.size();
    windowed.push_back(std::move(*kept));
  }
  EXPECT_LT(windowed_groups, all_groups);
  const std::vector<const SeasonalityShare*> windowed_in_order = {&windowed[0], &windowed[1], &windowed[2]};
  EXPECT_EQ(to_json_text(SeasonalityIndex(windowed_in_order, analysis_months(target)).analyze(target, {"B"})).value(),
            to_json_text(whole).value());
  // Full shares read through the month filter give the same answer as well.
  EXPECT_EQ(to_json_text(SeasonalityIndex(in_order, analysis_months(target)).analyze(target, {"B"})).value(),
            to_json_text(whole).value());

  // An entry cut short or damaged is no share.
  const std::string entry = share_entry(shares[1]);
  // Half an entry and an empty string both give no share.
  EXPECT_FALSE(share_of_entry(entry.substr(0, entry.size() / 2)));
  EXPECT_FALSE(share_of_entry(""));
}

TEST(SeasonalityProration, MonthPortions) {
  struct Case {
    const char* name;
    Date start, end;
    std::vector<std::pair<Date, double>> portions;
  };
  // Each portion is the number of days of the range that fall in that month, both ends included,
  // over the month's length. May 25–31 gives 7/31 and June 1–5 gives 5/30. February 2024 has 29
  // days, so a single day gives 1/29. An end before the start gives nothing.
  const Case cases[] = {
      {"across two months", day(2026, 5, 25), day(2026, 6, 5),
       {{day(2026, 5, 1), 7.0 / 31}, {day(2026, 6, 1), 5.0 / 30}}},
      {"one whole month", day(2026, 2, 1), day(2026, 2, 28), {{day(2026, 2, 1), 1.0}}},
      {"one day", day(2024, 2, 10), day(2024, 2, 10), {{day(2024, 2, 1), 1.0 / 29}}},
      {"across a year end", day(2025, 12, 31), day(2026, 1, 1),
       {{day(2025, 12, 1), 1.0 / 31}, {day(2026, 1, 1), 1.0 / 31}}},
      {"end before start", day(2026, 5, 2), day(2026, 5, 1), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(month_portions_in_range(c.start, c.end), c.portions);
  }
}

// Drug X peaks in May and June 2025; the May analysis estimates 31 and the
// June analysis 60. Drug Y fills every month of both windows.
std::vector<StoredInventoryEvent> seasonal_year(bool fill_may_2026) {
  // The May target takes 0.6×50 + 0.4×(7.5+0+0)/3 = 31, and the June target takes 0.6×100 + 0.4×0
  // = 60.
  std::vector<StoredInventoryEvent> events = {event("X", day(2025, 5, 10), 50.0), event("X", day(2025, 6, 10), 100.0),
                                              event("X", day(2026, 2, 10), 7.5)};
  // Adding 31 days to the first of a month always lands in the next month, and month_start snaps
  // back to its first day. So Y gets one event on the second of each month from 2025-05 to
  // 2026-04.
  for (Date m = day(2025, 5, 1); days_between(m, day(2026, 4, 1)) >= 0; m = *add_days(m, 31), m = month_start(m)) {
    events.push_back(event("Y", *add_days(m, 1), 1.0));
  }
  // Only this event completes the June 2026 window, which runs from 2025-06 to 2026-05.
  if (fill_may_2026) events.push_back(event("Y", day(2026, 5, 2), 1.0));
  return events;
}

TEST(SeasonalityProration, ApprovedDemandOverAPeriod) {
  const auto june = analyze_seasonality(seasonal_year(true), day(2026, 6, 1), {"X"});
  ASSERT_TRUE(june.available);
  EXPECT_NEAR(june.profiles.at(0).seasonal_demand_quantity, 60, 1e-9);

  // The period from 2026-05-25 to 2026-06-05 gives 31×7/31 + 60×5/30 = 7 + 10 = 17.
  auto demands = prorated_seasonal_demands(seasonal_year(true), day(2026, 5, 25), day(2026, 6, 5), {"X", "Y"});
  ASSERT_EQ(demands.size(), 1u);  // Y is approved but not seasonal
  EXPECT_NEAR(demands.at("X").seasonal_demand_quantity, 17, 1e-9);
  // The name is the fixture's default, since event() never sets one.
  EXPECT_EQ(demands.at("X").drug_name, "ロキソ錠60mg");

  // The same events held in several lists (one per saved dataset) read as
  // one list: same demand, same first name.
  const auto all = seasonal_year(true);
  const std::span<const StoredInventoryEvent> whole(all);
  // Cuts at 0 and at the full size leave one of the two lists empty.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, all.size() / 2, all.size()}) {
    const StoredEventLists lists{whole.first(cut), whole.subspan(cut)};
    const auto split = prorated_seasonal_demands(lists, day(2026, 5, 25), day(2026, 6, 5), {"X", "Y"});
    EXPECT_EQ(split, demands) << cut;
  }

  // Without the May 2026 event the June window is incomplete, so only May's 7 remains.
  demands = prorated_seasonal_demands(seasonal_year(false), day(2026, 5, 25), day(2026, 6, 5), {"X"});
  EXPECT_NEAR(demands.at("X").seasonal_demand_quantity, 7, 1e-9);
  // With no approved codes there is no demand at all.
  EXPECT_TRUE(prorated_seasonal_demands(seasonal_year(true), day(2026, 5, 25), day(2026, 6, 5), {}).empty());
}

// Drives the command layer against a per-test data directory; the corrections live in one JSON
// file under inventory_predictions.
class SeasonalCorrections : public testing::DataDirTest {
 protected:
  fs::path file() const { return data_dir() / "inventory_predictions" / "seasonal_corrections.json"; }
  // Stores seasonal_year(true) as one saved dataset, which gives the June 2026 analysis its full
  // window.
  void store_year() { testing::store_dataset(data_dir(), "receipt_dataset_1", "2026-05-01T00:00:00Z", seasonal_year(true)); }
  // predictionStartDate picks the analysis month; the default selects June 2026, where X estimates
  // 60.
  CommandAnswer approve(std::string code, std::string date = "2026-06-01") {
    return call("approve_seasonal_correction",
                Json{{"request", {{"drugCode", code}, {"predictionStartDate", date}}}}.dump());
  }
  InventoryPredictionRequest period(std::string start, std::string end) {
    auto q = testing::prediction_request();
    q.prediction_start_date = std::move(start);
    q.prediction_end_date = std::move(end);
    return q;
  }
  // Passes only the flag and the two dates from the request.
  static Result<ApprovedSeasonalDemands> seasonal_demands(const InventoryPredictionRequest& q) {
    return approved_seasonal_demands_for_prediction(q.use_approved_seasonal_corrections, q.prediction_start_date,
                                                    q.prediction_end_date);
  }
};

TEST_F(SeasonalCorrections, ApproveDeleteAndProrate) {
  store_year();
  // Y is flat, so approval is refused.
  auto y = approve("Y");
  EXPECT_EQ(y.json, R"({"code":"PARSE_FAILED","message":"現在の分析結果では、この薬剤の季節補正を承認できません。"})");
  // " X" is refused with the same message, so codes are not trimmed before the lookup.
  EXPECT_EQ(approve(" X").json, y.json);
  EXPECT_EQ(approve(" ").json, R"({"code":"PARSE_FAILED","message":"季節補正する医薬品コードを確認してください。"})");
  // A date without zero padding is rejected.
  EXPECT_EQ(approve("X", "2026-6-1").json, R"({"code":"PARSE_FAILED","message":"季節性分析の対象月を確認してください。"})");
  // No refused approval creates the file.
  EXPECT_FALSE(fs::exists(file()));

  ASSERT_TRUE(approve("X").ok);
  const auto first = read_corrections(file()).value();
  // A second approval of the same code replaces its entry instead of adding one, and the new time
  // is not earlier than the first.
  ASSERT_TRUE(approve("X").ok);
  auto stored = read_corrections(file()).value();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_GE(stored[0].approved_at, first[0].approved_at);
  // Times are stored with an explicit UTC offset.
  EXPECT_TRUE(stored[0].approved_at.ends_with("+00:00"));

  auto analysis = get_seasonality_analysis(std::string("2026-06-01")).value();
  EXPECT_TRUE(analysis.profiles.at(0).approved);
  EXPECT_NEAR(seasonal_demands(period("2026-05-25", "2026-06-05")).value().at("X").seasonal_demand_quantity,
              17, 1e-9);

  // Deleting a code that is not stored succeeds and leaves the list as it was.
  ASSERT_TRUE(call("delete_seasonal_correction", R"({"drugCode":"W"})").ok);
  EXPECT_EQ(read_corrections(file()).value().size(), 1u);
  ASSERT_TRUE(call("delete_seasonal_correction", R"({"drugCode":"X"})").ok);
  // The last deletion leaves an empty array, not a missing file.
  EXPECT_EQ(read_file(file()).value(), "[]");
  EXPECT_TRUE(seasonal_demands(period("2026-05-25", "2026-06-05")).value().empty());
}

TEST_F(SeasonalCorrections, StoreRulesAndPeriodChecks) {
  // Deleting without a file writes an empty list.
  ASSERT_TRUE(call("delete_seasonal_correction", R"({"drugCode":""})").ok);
  EXPECT_EQ(read_file(file()).value(), "[]");
  ASSERT_TRUE(write_corrections(file(), {{"A", "t1"}, {"B", "t2"}}));
  // The file is written with a two-space indent, drugCode before approvedAt.
  EXPECT_EQ(read_file(file()).value(),
            "[\n  {\n    \"drugCode\": \"A\",\n    \"approvedAt\": \"t1\"\n  },\n  {\n    \"drugCode\": \"B\",\n    "
            "\"approvedAt\": \"t2\"\n  }\n]");
  // The reader takes a two-item array as a code and a time, and it ignores extra keys.
  write_data_file("inventory_predictions/seasonal_corrections.json", R"([["B","t"],{"drugCode":"A","approvedAt":"t","n":1}])");
  EXPECT_EQ(read_corrections(file()).value().size(), 2u);
  // An entry without approvedAt makes the file unreadable, and both reading and deleting then
  // answer with the same error.
  write_data_file("inventory_predictions/seasonal_corrections.json", R"([{"drugCode":"A"}])");
  const auto unreadable = R"({"code":"OUTPUT_WRITE_FAILED","message":"季節性補正データを読み書きできませんでした。"})";
  EXPECT_EQ(call("get_seasonality_analysis").json, unreadable);
  EXPECT_EQ(call("delete_seasonal_correction", R"({"drugCode":"A"})").json, unreadable);

  auto off = period("bad", "2026-01-01");
  off.use_approved_seasonal_corrections = false;
  // With corrections off, the dates are not checked and the answer is empty.
  EXPECT_TRUE(seasonal_demands(off).value().empty());
  // An end before the start fails with a period message; a malformed date fails with a month
  // message.
  EXPECT_EQ(seasonal_demands(period("2026-05-02", "2026-05-01")).error().message,
            "発注対象期間の開始日と終了日を確認してください。");
  EXPECT_EQ(seasonal_demands(period("2026-05-01", "2026/05/07")).error().message,
            "季節性分析の対象月を確認してください。");

  ASSERT_TRUE(clear_corrections(file()));
  EXPECT_FALSE(fs::exists(file()));
  // Clearing an absent file still succeeds.
  EXPECT_TRUE(clear_corrections(file()));

  // No saved data and no date: this UTC month, every window month missing.
  auto answer = get_seasonality_analysis(std::nullopt).value();
  EXPECT_FALSE(answer.available);
  EXPECT_EQ(answer.missing_months, answer.coverage_months);
  EXPECT_EQ(answer.coverage_months.size(), 12u);
  // A date of only whitespace counts as none.
  EXPECT_EQ(get_seasonality_analysis(std::string(" \t")).value().target_month, answer.target_month);
}

}  // namespace
}  // namespace tavrel::seasonality
