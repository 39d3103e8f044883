// Sorting order lines into the weekly action groups and assembling a run.
#include <gtest/gtest.h>

#include <functional>

#include "weekly/weekly_fixtures.hpp"

namespace tavrel {
namespace {

using testing::order_line;

// The fixture line carries this key; putting it into the previous-key set is what makes a case
// "known". kAt is the time every decision is stamped with.
const std::string kKnown = "yj:1149019F1020";
const std::string kAt = "2026-05-01T10:00:00+00:00";

struct ClassifyCase {
  const char* name;
  // Each case mutates a fresh fixture line; the identity change keeps it as built.
  std::function<void(OrderRecommendationRow&)> change;
  bool known = true;  // the key was an order candidate before
  // When set, the seasonal set holds the drug code the fixture line carries, which is what brings
  // out the seasonal reason.
  bool seasonal = false;
  // The default lies far above the fixture's estimated amount of 1000 yen, so the high-cost reason
  // stays off unless a case lowers it.
  double threshold = 10000;
  WeeklyCockpitGroup group;
  std::vector<std::string> reasons;
};

// The cases pin the rule order. A zero or negative requirement ends in no_action with a single
// reason, overriding confidence, seasonality and novelty. Low or exclude_by_default confidence
// comes next, also no_action. Otherwise the review reasons accumulate in a fixed order, with the
// medium-confidence reason always last. A line with no reason at all is order_now with the
// confirmation reason.
TEST(WeeklyClassification, GroupsAndReasonsInRuleOrder) {
  const std::vector<ClassifyCase> cases = {
      {"everything confirmed",
       [](auto&) {},
       true,
       false,
       10000,
       WeeklyCockpitGroup::order_now,
       {"高信頼度で、現在庫不足と包装単位を確認できました。"}},
      {"first-time candidate",
       [](auto&) {},
       false,
       false,
       10000,
       WeeklyCockpitGroup::needs_review,
       {"週次在庫で初めて発注候補になりました。"}},
      {"nothing required wins over low confidence",
       [](auto& r) {
         // Seasonal and first-time flags are also set here, yet only the one reason appears: the
         // rule stops at the first no_action cause.
         r.required_quantity = 0;
         r.confidence = Confidence::low;
       },
       false,
       true,
       10000,
       WeeklyCockpitGroup::no_action,
       {"現在庫が十分です。"}},
      {"negative requirement",
       [](auto& r) { r.required_quantity = -3; },
       true,
       false,
       10000,
       WeeklyCockpitGroup::no_action,
       {"現在庫が十分です。"}},
      {"low confidence",
       [](auto& r) { r.confidence = Confidence::low; },
       false,
       true,
       10000,
       WeeklyCockpitGroup::no_action,
       {"予測信頼度が低いため、今回の発注対象から外しました。"}},
      {"excluded by default",
       [](auto& r) { r.confidence = Confidence::exclude_by_default; },
       true,
       false,
       10000,
       WeeklyCockpitGroup::no_action,
       {"予測信頼度が低いため、今回の発注対象から外しました。"}},
      {"medium alone",
       [](auto& r) { r.confidence = Confidence::medium; },
       true,
       false,
       10000,
       WeeklyCockpitGroup::needs_review,
       {"予測信頼度が中程度です。"}},
      {"medium comes last",
       [](auto& r) { r.confidence = Confidence::medium; },
       false,
       true,
       10000,
       WeeklyCockpitGroup::needs_review,
       {"季節変動が大きい薬剤です。", "週次在庫で初めて発注候補になりました。", "予測信頼度が中程度です。"}},
      {"stock not matched (shortfall unknown)",
       [](auto& r) {
         // Both stock fields are cleared; the last case shows that clearing the quantity alone is
         // enough.
         r.current_stock_quantity.reset();
         r.current_stock_value.reset();
       },
       true,
       false,
       10000,
       WeeklyCockpitGroup::needs_review,
       {"現在庫を照合できません。"}},
      {"no package: both package and bar-code reasons",
       [](auto& r) { r.selected_package.reset(); },
       true,
       false,
       10000,
       WeeklyCockpitGroup::needs_review,
       {"HOTコードの包装候補を照合できません。", "販売包装単位コードがなく、バーコードを作成できません。"}},
      {"unit mismatch",
       [](auto& r) { r.selected_package->unit_matches = false; },
       true,
       false,
       10000,
       WeeklyCockpitGroup::needs_review,
       {"予測単位と包装単位が一致しません。"}},
      {"empty sales code",
       [](auto& r) { r.selected_package->sales_package_unit_code = ""; },
       true,
       false,
       10000,
       WeeklyCockpitGroup::needs_review,
       {"販売包装単位コードがなく、バーコードを作成できません。"}},
      // 10 yen a tablet times 100 tablets ordered is 1000 yen.
      {"amount equal to the threshold is high cost",
       [](auto&) {},
       true,
       false,
       1000,
       WeeklyCockpitGroup::needs_review,
       {"推定発注額が1000円以上です。"}},
      {"amount just below the threshold",
       [](auto&) {},
       true,
       false,
       1000.5,
       WeeklyCockpitGroup::order_now,
       {"高信頼度で、現在庫不足と包装単位を確認できました。"}},
      {"threshold rounded half away from zero",
       [](auto&) {},
       true,
       false,
       999.5,
       WeeklyCockpitGroup::needs_review,
       {"推定発注額が1000円以上です。"}},
      {"zero threshold never high cost",
       [](auto&) {},
       true,
       false,
       0,
       WeeklyCockpitGroup::order_now,
       {"高信頼度で、現在庫不足と包装単位を確認できました。"}},
      {"zero stock gives no amount",
       [](auto& r) { r.current_stock_quantity = 0; },
       true,
       false,
       1,
       WeeklyCockpitGroup::order_now,
       {"高信頼度で、現在庫不足と包装単位を確認できました。"}},
      {"all review reasons in order",
       [](auto& r) {
         // Without a stock quantity no amount can be estimated, so even a threshold of 1 adds no
         // high-cost reason.
         r.current_stock_quantity.reset();
         r.selected_package.reset();
       },
       false,
       true,
       1,
       WeeklyCockpitGroup::needs_review,
       {"現在庫を照合できません。", "HOTコードの包装候補を照合できません。",
        "販売包装単位コードがなく、バーコードを作成できません。", "季節変動が大きい薬剤です。",
        "週次在庫で初めて発注候補になりました。"}},
  };
  // SCOPED_TRACE tags every failing expectation with the case name, since the table runs in one
  // test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto order = order_line(kKnown);
    c.change(order);
    DrugTextSet previous;
    if (c.known) previous.insert(kKnown);
    DrugTextSet seasonal;
    if (c.seasonal) seasonal.insert("620000001");
    const auto row = classify_row(order, seasonal, previous, kAt, c.threshold);
    EXPECT_EQ(row.group, c.group);
    EXPECT_EQ(row.reasons, c.reasons);
    // The order line is carried into the row unchanged, including the case's mutation.
    EXPECT_EQ(row.order, order);
    EXPECT_EQ(row.seasonal, c.seasonal);
    EXPECT_EQ(row.first_candidate, !c.known);
    // No-action rows start out skipped and every other row starts out pending; no package is
    // chosen at classification.
    EXPECT_EQ(row.decision.status, c.group == WeeklyCockpitGroup::no_action ? WeeklyCockpitDecisionStatus::skipped
                                                                            : WeeklyCockpitDecisionStatus::pending);
    EXPECT_EQ(row.decision.updated_at, kAt);
    EXPECT_FALSE(row.decision.selected_package_key);
  }
}

// The amount is unit price (stock value / stock quantity) times the recommended quantity: 100 / 10
// x 100 = 1000.
TEST(WeeklyClassification, EstimatedOrderAmount) {
  auto row = order_line(kKnown);
  EXPECT_EQ(estimated_order_amount(row), 1000.0);  // 100 / 10 x 100 ordered
  row.recommended_order_quantity.reset();
  EXPECT_EQ(estimated_order_amount(row), 300.0);  // the required 30 instead
  // With the recommended quantity gone, the required -5 is used and clamped to 0, not made
  // negative.
  row.required_quantity = -5;
  EXPECT_EQ(estimated_order_amount(row), 0.0);
  // A missing or negative stock value, or a zero stock quantity (which would divide by zero),
  // gives no amount.
  row.current_stock_value.reset();
  EXPECT_FALSE(estimated_order_amount(row));
  row.current_stock_value = -1;
  EXPECT_FALSE(estimated_order_amount(row));
  row.current_stock_value = 1;
  row.current_stock_quantity = 0;
  EXPECT_FALSE(estimated_order_amount(row));
}

// B falls to no_action through low confidence and C through a zero requirement, so only A is kept.
// Changing A's decision to skipped does not remove it.
TEST(WeeklyClassification, PreviousKeysAreEarlierOrderCandidatesOnly) {
  auto candidate = order_line("yj:A");
  auto set_aside = order_line("yj:B");
  set_aside.confidence = Confidence::low;
  auto nothing_needed = order_line("yj:C", 0);
  auto run = testing::weekly_run({candidate, set_aside, nothing_needed}, testing::at_millis(0));
  run.rows[0].decision.status = WeeklyCockpitDecisionStatus::skipped;  // a skip still counts
  const auto keys = previous_drug_keys(std::span(&run, 1));
  EXPECT_EQ(keys, (DrugTextSet{"yj:A"}));

  // The next run on the same lines: A is known, B and C are still first-time.
  auto next = testing::weekly_run({candidate, set_aside, nothing_needed}, testing::at_millis(1), keys);
  EXPECT_FALSE(next.rows[0].first_candidate);
  EXPECT_TRUE(next.rows[1].first_candidate);
  EXPECT_TRUE(next.rows[2].first_candidate);
}

TEST(WeeklyAssembly, BuildsTheRunAroundTheClassifiedRows) {
  auto low = order_line("yj:L");
  low.confidence = Confidence::low;
  OrderRecommendationResponse response;
  response.rows = {order_line("yj:A"), order_line("yj:B"), low};
  ReceiptImportSummary imported;
  imported.new_event_count = 12;
  imported.pharmacy_verified = true;
  const auto at = testing::at_millis(123);
  // The request carries a threshold of -5. The stock snapshot is given as id, timestamp and as-of
  // date, and only A is a previous key, so B is first-time and lands in review.
  auto run = build_weekly_cockpit_run(testing::run_request(-5), response, testing::quality_report(data_quality::DataQualitySeverity::warning),
                                      forecast_review::ForecastReviewResponse{}, imported, {}, DrugTextSet{"yj:A"},
                                      {"stock_snapshot_9", "2026-04-30T00:00:00+00:00", "2026-04-29"}, "1.2.3", at);
  // The id is the prefix plus a 17-character stamp of the generation time.
  EXPECT_EQ(run.id, "weekly_cockpit_" + format_id_stamp(at));
  EXPECT_EQ(run.id.size(), std::string("weekly_cockpit_").size() + 17);
  EXPECT_EQ(run.generated_at, format_rfc3339_utc(at));
  ASSERT_EQ(run.rows.size(), 3u);
  EXPECT_EQ(run.rows[0].group, WeeklyCockpitGroup::order_now);
  EXPECT_EQ(run.rows[1].group, WeeklyCockpitGroup::needs_review);
  EXPECT_EQ(run.rows[2].group, WeeklyCockpitGroup::no_action);
  EXPECT_EQ(run.summary, (WeeklyCockpitGroupSummary{1, 1, 1, 0, 1}));
  // Decisions are stamped with the run's own generation time, not a separate clock.
  EXPECT_EQ(run.rows[0].decision.updated_at, run.generated_at);
  // A negative threshold classifies and is recorded as 0.
  EXPECT_EQ(run.conditions.high_cost_order_amount_threshold, 0.0);
  EXPECT_EQ(run.conditions.prediction_start_date, "2026-05-02");
  EXPECT_EQ(run.conditions.history_months, 3);
  // Both snapshot fields come from the tuple passed in, the as-of date rather than the timestamp.
  EXPECT_EQ(run.conditions.stock_snapshot_id, "stock_snapshot_9");
  EXPECT_EQ(run.conditions.stock_snapshot_as_of_date, "2026-04-29");
  EXPECT_EQ(run.import_summary, imported);
  EXPECT_EQ(run.data_quality, testing::quality_report(data_quality::DataQualitySeverity::warning));
  // An empty review response leaves no evaluated period and no review rows.
  EXPECT_FALSE(run.forecast_review.evaluated_period_id);
  EXPECT_TRUE(run.forecast_review_rows.empty());
  EXPECT_FALSE(run.output_csv_file_name);

  // A run over no lines has no rows and an all-zero summary.
  auto empty = testing::weekly_run({}, at);
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_EQ(empty.summary, WeeklyCockpitGroupSummary{});
}

using forecast_review::ForecastReviewState;
using forecast_review::ForecastReviewStatus;

// Builds a review row for one drug, with an empty correction proposal for that drug when
// `proposal` is set.
forecast_review::ForecastReviewRow review_row(ForecastReviewStatus status, bool proposal = false) {
  forecast_review::ForecastReviewRow row;
  row.drug_code = "620000001";
  row.status = status;
  if (proposal) {
    row.correction_proposal.emplace();
    row.correction_proposal->drug_code = "620000001";
  }
  return row;
}

forecast_review::ForecastReviewPeriod review_period(std::string id, ForecastReviewState state,
                                                    std::vector<forecast_review::ForecastReviewRow> rows) {
  forecast_review::ForecastReviewPeriod period;
  period.snapshot_id = std::move(id);
  period.state = state;
  period.rows = std::move(rows);
  return period;
}

TEST(WeeklyAssembly, SummarisesTheNewestEvaluatedReviewPeriod) {
  using enum ForecastReviewStatus;
  forecast_review::ForecastReviewResponse review;
  // Newest first, as the forecast review lists its periods.
  review.periods = {
      review_period("inventory_prediction_4", ForecastReviewState::not_yet_evaluable, {}),
      review_period("inventory_prediction_3", ForecastReviewState::provisional, {review_row(appropriate)}),
      review_period("inventory_prediction_2", ForecastReviewState::evaluated,
                    {review_row(shortfall_tendency, true), review_row(appropriate), review_row(excess_tendency),
                     review_row(actual_none), review_row(not_evaluable, true), review_row(in_progress)}),
      review_period("inventory_prediction_1", ForecastReviewState::evaluated, {review_row(appropriate)}),
  };
  // The newest period in the evaluated state wins, inventory_prediction_2 over
  // inventory_prediction_1; the not-yet-evaluable and provisional periods above it are passed
  // over.
  const auto condensed = condense_forecast_review(review);
  EXPECT_EQ(condensed.summary, (WeeklyCockpitForecastReviewSummary{"inventory_prediction_2", 1, 1, 1, 1, 2}));
  // All six rows of that period are copied whole, in_progress included.
  ASSERT_EQ(condensed.rows.size(), 6u);
  // A row keeps its correction proposal after condensing.
  EXPECT_EQ(condensed.rows[4], review_row(not_evaluable, true));

  forecast_review::ForecastReviewResponse nothing_evaluated;
  nothing_evaluated.periods = {review_period("x", ForecastReviewState::provisional, {review_row(appropriate)})};
  // With no evaluated period the result is empty, even though a provisional period has rows.
  const auto none = condense_forecast_review(nothing_evaluated);
  EXPECT_EQ(none.summary, WeeklyCockpitForecastReviewSummary{});
  EXPECT_TRUE(none.rows.empty());
}

}  // namespace
}  // namespace tavrel
