/*
 * Checks aggregate_predictions, which folds per-event predictions for one ordering period into one
 * row per drug code. Events whose window misses the period are dropped and counted in a single
 * warning. The rest have their demand summed and their scores averaged into a confidence band,
 * whose safety factor turns demand into a minimum stock. Approved multipliers and seasonal demand
 * then adjust or add rows, and rows come out by minimum stock descending, then by code. Most tests
 * build events with predicted() and run them through aggregate().
 */
#include "prediction/demand_aggregator.hpp"

#include <gtest/gtest.h>

#include "prediction/prediction_fixtures.hpp"

namespace tavrel {
namespace {

using namespace tavrel::testing;

// First and last day of the ordering period the runs cover; the window cases below sit just inside
// and just outside them.
const Date kFirst = ymd(2026, 5, 10);
const Date kLast = ymd(2026, 5, 16);
// Expected row note when an event's predicted visit lies outside the period but its window still
// reaches into it.
constexpr const char* kVisitNote =
    "来局予測日そのものは発注対象期間外ですが、指定した前後幅を含めると発注対象期間にかかるため集計しました。";

// A predicted event of `drug` whose visit and window lie on `visit`.
PredictedEvent predicted(std::string drug, double score, double demand, Date visit = ymd(2026, 5, 12)) {
  PredictedEvent p;
  p.event.drug_code = std::move(drug);
  // Every event shares patient P and episode E unless a test changes them, so the patient and
  // episode counts only grow where the keys differ.
  p.event.patient_key = "P";
  p.event.episode_key = "E";
  p.score = score;
  p.demand_quantity = demand;
  p.reason = "処方日数から再来局候補";
  // Visit, window start and window end are one day, so an event is inside the period exactly when
  // that day is; tests widen the window by moving one end.
  p.predicted_visit_date = p.window_start = p.window_end = visit;
  return p;
}

// Fixes the generation time and app version that each row echoes and takes its settings from
// base_request(); multipliers and seasonal demand default to none.
AggregationResult aggregate(const std::vector<PredictedEvent>& events, const ApprovedMultipliers& multipliers = {},
                            const ApprovedSeasonalDemands& seasonal = {}) {
  return aggregate_predictions(events, settings_of(base_request()), "2026-05-09T00:00:00+00:00", "1.2.3",
                               multipliers, seasonal);
}

TEST(DemandAggregation, WindowFilterAndVisitNote) {
  // No events gives no rows and also no zero-count exclusion warning.
  EXPECT_TRUE(aggregate({}).rows.empty());
  EXPECT_TRUE(aggregate({}).warnings.empty());

  // Window 5-08..5-10 touches the first day, so it counts; B's window starts the day after the
  // last day and C's lies wholly before the first, so both are dropped; reaches_in's window
  // 5-16..5-17 touches the last day.
  auto ends_on_first = predicted("A", 0.9, 1, ymd(2026, 5, 8));
  ends_on_first.window_end = kFirst;
  auto starts_after_last = predicted("B", 0.9, 1, ymd(2026, 5, 18));
  starts_after_last.window_start = ymd(2026, 5, 17);
  auto ends_before_first = predicted("C", 0.9, 1, ymd(2026, 5, 9));
  auto reaches_in = predicted("A", 0.9, 1, ymd(2026, 5, 17));
  reaches_in.window_start = kLast;

  // Both kept events are drug A with visits outside the period, so there is one row with the note,
  // and the exclusion warning counts B and C.
  const auto result = aggregate({ends_on_first, starts_after_last, ends_before_first, reaches_in});
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].drug_code, "A");
  EXPECT_EQ(result.rows[0].warning, kVisitNote);  // two such events, one note
  EXPECT_EQ(result.warnings,
            (std::vector<InventoryWarning>{{InventoryWarningCode::inventory_outside_prediction_period,
                                            "発注対象期間の予測ウィンドウに入らない候補を集計から除外しました。",
                                            std::nullopt, 2}}));
}

TEST(DemandAggregation, RowFields) {
  auto a1 = predicted("A", 0.9, 10);
  // The yj codes 2222,1111 and 1111,3333 merge into one sorted list holding 1111 once.
  a1.event.yj_codes = {"2222", "1111"};
  a1.event.drug_name = "薬A";
  a1.event.unit = "錠";
  a1.inherited_days_supply = 28;
  a1.warning_text = "数量不明のため予測需要は0です。";
  auto a2 = predicted("A", 0.8, 5.5);
  a2.event.patient_key = "Q";
  a2.event.episode_key = "F";
  a2.event.yj_codes = {"1111", "3333"};
  // The first event's name and unit are kept over this later name.
  a2.event.drug_name = "later name";
  a2.inherited_days_supply = 28;
  a2.warning_text = "低信頼度のため最低準備在庫量は0になります。";
  auto a3 = predicted("A", 0.75, 0);
  a3.inherited_days_supply = 14;
  // Patients P, Q, P and episodes E, F, E give counts of 2 and 2; days supply 28 twice against 14
  // once gives 28.
  const auto result = aggregate({a1, a2, a3});
  ASSERT_EQ(result.rows.size(), 1u);
  const auto& row = result.rows[0];
  EXPECT_EQ(row.drug_code, "A");
  EXPECT_EQ(row.yj_codes, (std::vector<std::string>{"1111", "2222", "3333"}));
  EXPECT_EQ(row.drug_name, "薬A");
  EXPECT_EQ(row.unit, "錠");
  EXPECT_EQ(row.predicted_demand_quantity, 10 + 5.5 + 0.0);
  EXPECT_EQ(row.confidence, Confidence::medium);  // (0.9 + 0.8 + 0.75) / 3 lies below 0.85
  EXPECT_EQ(row.minimum_stock_quantity, 20u);     // 15.5 × 1.25 = 19.375
  EXPECT_EQ(row.predicted_patient_count, 2u);
  EXPECT_EQ(row.predicted_episode_count, 2u);
  EXPECT_EQ(row.prediction_method, PredictionMethod::refill_prediction);
  EXPECT_EQ(row.inherited_days_supply, 28);
  EXPECT_EQ(row.recent_usage_buffer_quantity, 0.0);
  EXPECT_EQ(row.minimum_stock_basis, MinimumStockBasis::regular_episode_inheritance);
  EXPECT_EQ(row.main_reason, "処方日数から再来局候補");
  // Texts join with a semicolon and a space, not in event order: the second event's text comes
  // first, and the third event, which sets no text, adds no segment.
  EXPECT_EQ(row.warning, "低信頼度のため最低準備在庫量は0になります。; 数量不明のため予測需要は0です。");
  EXPECT_EQ(row.generated_at, "2026-05-09T00:00:00+00:00");
  EXPECT_EQ(row.app_version, "1.2.3");
}

TEST(DemandAggregation, ConfidenceMethodAndBasis) {
  struct Case {
    const char* name;
    std::vector<PredictedEvent> events;
    Confidence confidence;
    PredictionMethod method;
    MinimumStockBasis basis;
    std::uint64_t minimum;
  };
  // Marks the event topical and sets its recent usage and basis; wherever that usage decides the
  // minimum, the expected basis is recent30d_one_week_buffer.
  auto with_usage = [](PredictedEvent p, double usage, MinimumStockBasis basis) {
    p.event.is_topical = true;
    p.recent_usage_buffer = usage;
    p.stock_basis = basis;
    return p;
  };
  auto based = [](PredictedEvent p, MinimumStockBasis basis) {
    p.stock_basis = basis;
    return p;
  };
  using B = MinimumStockBasis;
  using M = PredictionMethod;
  // The minimums imply factors 1.1, 1.25 and 1.5 for high, medium and low: demand 10 gives 11,
  // ceil(12.5) = 13 and 15. Exactly 0.85 is already high, while 0.29 is excluded with a minimum of
  // 0.
  const Case cases[] = {
      {"average 0.29, no topical", {predicted("A", 0.29, 10)}, Confidence::exclude_by_default,
       M::excluded_low_confidence, B::regular_episode_inheritance, 0},
      {"average exactly 0.85", {predicted("A", 0.85, 10)}, Confidence::high, M::refill_prediction,
       B::regular_episode_inheritance, 11},  // 10 × 1.1 is exactly 11
      {"average 0.6", {predicted("A", 0.6, 10)}, Confidence::medium, M::refill_prediction,
       B::regular_episode_inheritance, 13},
      {"average 0.3", {predicted("A", 0.3, 10)}, Confidence::low, M::refill_prediction,
       B::regular_episode_inheritance, 15},
      {"topical usage 2.1 over a stock of 1", {with_usage(predicted("A", 0.5, 0.5), 2.1, B::inhaler)}, Confidence::low,
       M::hybrid_max, B::recent30d_one_week_buffer, 3},
      {"topical usage with no demand", {with_usage(predicted("A", 0.5, 0), 2.1, B::inhaler)}, Confidence::low,
       M::recent_usage_buffer, B::recent30d_one_week_buffer, 3},
      {"low-confidence topical keeps its usage floor",
       {with_usage(predicted("A", 0.1, 0), 4.0, B::topical_or_prn_only_low_confidence)}, Confidence::exclude_by_default,
       M::recent_usage_buffer, B::recent30d_one_week_buffer, 4},
      {"usage not above the stock", {with_usage(predicted("A", 0.9, 10), 5.0, B::chronic_eye_drop)}, Confidence::high,
       M::refill_prediction, B::chronic_eye_drop, 11},
      {"usage of a non-topical event is no buffer", {predicted("A", 0.1, 0)}, Confidence::exclude_by_default,
       M::excluded_low_confidence, B::regular_episode_inheritance, 0},
      {"basis tie goes to the later basis",
       {based(predicted("A", 0.9, 1), B::inhaler), based(predicted("A", 0.9, 1), B::chronic_eye_drop)},
       Confidence::high, M::refill_prediction, B::inhaler, 3},
      {"most frequent basis", {based(predicted("A", 0.9, 1), B::inhaler), predicted("A", 0.9, 1), predicted("A", 0.9, 1)},
       Confidence::high, M::refill_prediction, B::regular_episode_inheritance, 4},
  };
  for (const auto& c : cases) {
    const auto result = aggregate(c.events);
    // In the tie case inhaler and chronic_eye_drop appear once each and inhaler wins although it
    // is listed first; demand 2 × 1.1 = 2.2 gives 3.
    ASSERT_EQ(result.rows.size(), 1u) << c.name;
    const auto& row = result.rows[0];
    EXPECT_EQ(row.confidence, c.confidence) << c.name;
    EXPECT_EQ(row.prediction_method, c.method) << c.name;
    EXPECT_EQ(row.minimum_stock_basis, c.basis) << c.name;
    EXPECT_EQ(row.minimum_stock_quantity, c.minimum) << c.name;
  }
  // Demand 0.5 at low confidence gives ceil(0.75) = 1, below the usage 2.1, so the row becomes
  // hybrid_max with minimum 3; the reported usage is still the unrounded 2.1.
  auto usage = with_usage(predicted("A", 0.5, 0.5), 2.1, B::inhaler);
  EXPECT_EQ(aggregate({usage}).rows[0].recent_usage_buffer_quantity, 2.1);
}

TEST(DemandAggregation, ReasonsAndCorrections) {
  auto reasoned = [](std::string drug, std::string_view reason) {
    auto p = predicted(std::move(drug), 0.9, 4);
    p.reason = reason;
    return p;
  };
  // Texts counted 2, 2 and 1: the greater of the two counted twice wins.
  const auto tie = aggregate({reasoned("A", "b"), reasoned("A", "c"), reasoned("A", "a"), reasoned("A", "b"),
                              reasoned("A", "c")});
  EXPECT_EQ(tie.rows[0].main_reason, "c");
  // One greater text loses to a smaller text counted twice: the count decides before text order.
  EXPECT_EQ(aggregate({reasoned("A", "c"), reasoned("A", "a"), reasoned("A", "a")}).rows[0].main_reason, "a");

  // 1.0 + 1e-17 rounds to exactly 1.0 as a double, so C, like B, gets no correction note; D's 0.8
  // is printed with two decimals.
  const ApprovedMultipliers multipliers{{"A", 1.25}, {"B", 1.0}, {"C", 1.0 + 1e-17}, {"D", 0.8}};
  // Z has zero seasonal demand and the last entry's code is a single space; neither yields a row,
  // so only A and S count as seasonal corrections.
  ApprovedSeasonalDemands seasonal{{"A", {"A", "", "", 10.0}},
                                   {"S", {"S", "季節薬", "本", 10.0}},
                                   {"Z", {"Z", "", "", 0.0}},
                                   {" ", {" ", "", "", 5.0}}};
  const auto result = aggregate({reasoned("A", "R"), reasoned("B", "R"), reasoned("C", "R"), reasoned("D", "R")},
                                multipliers, seasonal);
  // Rows A to D, plus S, which has seasonal demand but no events.
  ASSERT_EQ(result.rows.size(), 5u);
  EXPECT_EQ(result.seasonal_correction_applied_count, 2u);
  std::map<std::string, InventoryPredictionRow> by_code;
  for (const auto& row : result.rows) by_code[row.drug_code] = row;

  // The 1.25 multiplier does not enter A's demand: the 7.0 below is the even blend of event demand
  // 4 and seasonal 10.
  EXPECT_EQ(by_code["A"].main_reason, "R / 承認済み学習補正 x1.25 / 承認済み季節補正を反映");
  EXPECT_EQ(by_code["A"].predicted_demand_quantity, 7.0);  // 0.5 × 4 + 0.5 × 10
  EXPECT_EQ(by_code["B"].main_reason, "R");
  EXPECT_EQ(by_code["C"].main_reason, "R");
  EXPECT_EQ(by_code["D"].main_reason, "R / 承認済み学習補正 x0.80");

  const auto& s = by_code["S"];
  EXPECT_EQ(s.drug_name, "季節薬");
  EXPECT_EQ(s.unit, "本");
  EXPECT_EQ(s.predicted_demand_quantity, 10.0);
  // A row built from seasonal demand alone is medium confidence with regular basis, and it has no
  // patients, episodes, codes or days supply.
  EXPECT_EQ(s.confidence, Confidence::medium);
  EXPECT_EQ(s.minimum_stock_quantity, 13u);  // 10 × 1.25 = 12.5
  EXPECT_EQ(s.prediction_method, PredictionMethod::refill_prediction);
  EXPECT_EQ(s.minimum_stock_basis, MinimumStockBasis::regular_episode_inheritance);
  EXPECT_EQ(s.predicted_patient_count, 0u);
  EXPECT_EQ(s.predicted_episode_count, 0u);
  EXPECT_TRUE(s.yj_codes.empty());
  EXPECT_FALSE(s.inherited_days_supply.has_value());
  EXPECT_EQ(s.main_reason, "承認済み季節補正の月別実績から、発注対象期間の需要を反映しました");

  // A seasonal entry fills only an empty name and unit.
  auto named = predicted("A", 0.9, 4);
  // named has a unit but no name, so only the name is taken from the seasonal entry.
  named.event.unit = "錠";
  seasonal["A"].drug_name = "季節名";
  seasonal["A"].unit = "本";
  const auto filled = aggregate({named}, {}, seasonal);
  // S comes first with ceil(10 × 1.25) = 13; A has demand 0.5 × 4 + 0.5 × 10 = 7 at high
  // confidence, giving ceil(7.7) = 8.
  EXPECT_EQ(filled.rows[1].drug_code, "A");
  EXPECT_EQ(filled.rows[1].drug_name, "季節名");
  EXPECT_EQ(filled.rows[1].unit, "錠");
}

TEST(DemandAggregation, InheritedDaysAndRowOrder) {
  // Takes a value-to-count map: 14 and 28 both occur twice, and the greater value wins.
  EXPECT_EQ(mode_highest_on_tie(std::map<std::int64_t, std::uint64_t>{{7, 1}, {14, 2}, {28, 2}}), 28);
  EXPECT_EQ(mode_highest_on_tie(std::map<std::int64_t, std::uint64_t>{}), std::nullopt);

  // Minimums: D 20 × 1.1 = 22; A, AB and B 11; C ceil(2.2) = 3; blank codes ceil(1.1) = 2. Equal
  // minimums sort by code, so A precedes AB, which precedes B, and each event with an empty code
  // keeps a row of its own.
  const auto result = aggregate({predicted("B", 0.9, 10), predicted("AB", 0.9, 10), predicted("A", 0.9, 10),
                                 predicted("C", 0.9, 2), predicted("D", 0.9, 20), predicted("", 0.9, 1),
                                 predicted("", 0.9, 1), predicted("", 0.9, 1)});
  std::vector<std::pair<std::string, std::uint64_t>> order;
  for (const auto& row : result.rows) order.emplace_back(row.drug_code, row.minimum_stock_quantity);
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::uint64_t>>{
                       {"D", 22}, {"A", 11}, {"AB", 11}, {"B", 11}, {"C", 3}, {"", 2}, {"", 2}, {"", 2}}));
}

}  // namespace
}  // namespace tavrel
