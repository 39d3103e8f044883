// The forecast review: verdicts, period states, actual quantities and the
// learned correction proposals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "forecast_review/forecast_review.hpp"
#include "platform/json_stream.hpp"
#include "prediction/prediction_store_fixtures.hpp"

namespace tavrel::forecast_review {
namespace {

using testing::prediction_row;
using testing::prediction_snapshot;
using testing::stored_event;
using St = ForecastReviewStatus;
using State = ForecastReviewState;

// Builds a Date from plain year, month and day numbers.
Date day(int y, unsigned m, unsigned d) { return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}; }

// Overwrites the stored_event helper's drug code, date, quantity and YJ codes, which are the
// fields that decide whether an event counts toward a row.
StoredInventoryEvent dispensed(std::string key, std::string drug_code, std::optional<Date> date,
                               std::optional<double> quantity, std::vector<std::string> yj = {}) {
  auto e = stored_event(std::move(key));
  e.drug_code = std::move(drug_code);
  e.dispensing_date = date;
  e.dispensed_quantity = quantity;
  e.yj_codes = std::move(yj);
  return e;
}

// An event of an unrelated drug that only moves the coverage date.
StoredInventoryEvent coverage(Date date) { return dispensed("coverage", "999999999", date, 1.0, {"9999999X9999"}); }

// Sets the period dates and rows on the prediction_snapshot helper, so each case states only the
// run's time stamp and period.
InventoryPredictionSnapshot snapshot(std::string id, std::string generated_at, std::string start, std::string end,
                                     std::vector<InventoryPredictionRow> rows) {
  auto s = prediction_snapshot(std::move(id), std::move(generated_at), 0);
  s.prediction_start_date = std::move(start);
  s.prediction_end_date = std::move(end);
  s.rows = std::move(rows);
  return s;
}

// Gives every row the same default YJ code, so events of another drug code can still match it by
// YJ.
InventoryPredictionRow row(std::string code, double predicted, std::vector<std::string> yj = {"1149019F1ZZZ"}) {
  auto r = prediction_row(std::move(code), predicted);
  r.yj_codes = std::move(yj);
  return r;
}

// The difference rate is (actual − predicted) / predicted × 100, and ±20 inclusive counts as
// appropriate. For example, 12.5 against 10 is +25, a shortfall. Nothing dispensed is actual_none
// even at −100, and a prediction of 0 has no rate.
TEST(ForecastReviewVerdict, BandsOfTwentyPercent) {
  struct Case {
    const char* name;
    double predicted;
    double actual;
    St status;
    std::optional<double> difference;
    std::optional<double> rate;
  };
  const Case cases[] = {
      {"upper bound is appropriate", 10, 12, St::appropriate, 2, 20},
      {"lower bound is appropriate", 10, 8, St::appropriate, -2, -20},
      {"above the band", 10, 12.5, St::shortfall_tendency, 2.5, 25},
      {"below the band", 10, 7.5, St::excess_tendency, -2.5, -25},
      {"nothing dispensed", 10, 0, St::actual_none, -10, -100},
      {"nothing predicted", 0, 5, St::shortfall_tendency, 5, std::nullopt},
      {"nothing at all", 0, 0, St::actual_none, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A coverage event on 2026-05-07, the period's last day, makes the period evaluated.
    std::vector<StoredInventoryEvent> events = {coverage(day(2026, 5, 7))};
    // Only positive actual quantities get an event, so the zero cases have no dispensing for the
    // drug.
    if (c.actual > 0) events.push_back(dispensed("a", "620000001", day(2026, 5, 3), c.actual));
    auto review = build_forecast_review(
        {snapshot("s", "2026-04-30T12:00:00+00:00", "2026-05-01", "2026-05-07", {row("620000001", c.predicted)})},
        events, {});
    ASSERT_EQ(review.periods.size(), 1u);
    const auto& r = review.periods[0].rows.at(0);
    EXPECT_EQ(r.state, State::evaluated);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.actual_dispensed_quantity, c.actual);
    EXPECT_EQ(r.difference_quantity, c.difference);
    ASSERT_EQ(r.difference_rate.has_value(), c.rate.has_value());
    if (c.rate) {
      EXPECT_NEAR(*r.difference_rate, *c.rate, 1e-9);
    }
    EXPECT_EQ(r.base_safety_factor, 1.25);  // medium
  }
}

TEST(ForecastReviewState, FollowsCreationDateAndCoverage) {
  struct Case {
    const char* name;
    const char* generated_at;
    const char* start;
    std::optional<Date> latest;
    State state;
    St status;
    const char* reason;
  };
  const char* kNotEvaluable = "予測作成日または対象期間を確認できないため、答え合わせの対象外です。";
  const char* kInProgress = "実績データが発注対象期間の末日まで届いていないため、集計途中です。学習補正には使いません。";
  // A run made on the start date still counts, even at 23:59:59. The +09:00 stamp is 23:00 UTC on
  // 2026-05-01, yet it is not evaluable, so its date is taken in its own offset. Coverage ending a
  // day before the period end, or no dated event at all, leaves the period provisional. Fractional
  // seconds are read.
  const Case cases[] = {
      {"made on the start date", "2026-05-01T23:59:59+00:00", "2026-05-01", day(2026, 5, 7), State::evaluated,
       St::actual_none, "評価期間に実際の調剤量がありません。ゼロ実績だけでは安全係数を下げません。"},
      {"made the day after the start", "2026-05-02T00:00:00+00:00", "2026-05-01", day(2026, 5, 7),
       State::not_yet_evaluable, St::not_evaluable, kNotEvaluable},
      {"creation date taken in its own offset", "2026-05-02T08:00:00+09:00", "2026-05-01", day(2026, 5, 7),
       State::not_yet_evaluable, St::not_evaluable, kNotEvaluable},
      {"unreadable time stamp", "yesterday", "2026-05-01", day(2026, 5, 7), State::not_yet_evaluable,
       St::not_evaluable, kNotEvaluable},
      {"unreadable start", "2026-04-01T00:00:00Z", "2026/05/01", day(2026, 5, 7), State::not_yet_evaluable,
       St::not_evaluable, kNotEvaluable},
      {"coverage one day short", "2026-04-01T00:00:00Z", "2026-05-01", day(2026, 5, 6), State::provisional,
       St::in_progress, kInProgress},
      {"no dated event", "2026-04-01T00:00:00.5Z", "2026-05-01", std::nullopt, State::provisional, St::in_progress,
       kInProgress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The drug's own event has no date, so it neither counts nor moves the coverage. Only the
    // coverage event decides the state.
    std::vector<StoredInventoryEvent> events = {dispensed("a", "620000001", std::nullopt, 5.0)};
    if (c.latest) events.push_back(coverage(*c.latest));
    auto review =
        build_forecast_review({snapshot("s", c.generated_at, c.start, "2026-05-07", {row("620000001", 10)})}, events, {});
    const auto& period = review.periods.at(0);
    EXPECT_EQ(period.state, c.state);
    EXPECT_EQ(period.coverage_end_date, c.latest ? std::optional(format_date(*c.latest)) : std::nullopt);
    const auto& r = period.rows.at(0);
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.reason, c.reason);
    if (c.state != State::evaluated) {
      // Rows that are not evaluated carry no actual quantity, difference or rate.
      EXPECT_FALSE(r.actual_dispensed_quantity || r.difference_quantity || r.difference_rate);
    }
  }
}

TEST(ForecastReviewActual, CountsTheDrugsEventsOfThePeriodOnce) {
  // The period runs from 2026-05-01 to 2026-05-07, both ends included. Events that are undated or
  // have no quantity are skipped. An event counts when it shares either the drug code or a YJ code
  // with the row, so "unrelated", which shares neither, is left out.
  const std::vector<StoredInventoryEvent> events = {
      dispensed("start", "620000001", day(2026, 5, 1), 1.0),
      dispensed("end", "620000001", day(2026, 5, 7), 2.0),
      dispensed("after", "620000001", day(2026, 5, 8), 100.0),
      dispensed("before", "620000001", day(2026, 4, 30), 100.0),
      dispensed("undated", "620000001", std::nullopt, 100.0),
      dispensed("no-quantity", "620000001", day(2026, 5, 3), std::nullopt),
      dispensed("same-yj", "610000000", day(2026, 5, 3), 4.0, {"0000000X0000", "1149019F1ZZZ"}),
      dispensed("other-yj", "620000001", day(2026, 5, 3), 8.0, {"2222222X2222"}),
      dispensed("unrelated", "610000000", day(2026, 5, 3), 100.0, {"2222222X2222"}),
      dispensed("twice", "620000001", day(2026, 5, 4), 100.0),
      dispensed("twice", "620000001", day(2026, 5, 4), 16.0),  // the later one stays
  };
  // With an empty identity key, two identical copies still count once, adding 32 a single time.
  auto by_dedup = dispensed("dedup", "620000001", day(2026, 5, 5), 32.0);
  by_dedup.event_identity_key.clear();
  auto by_dedup_again = by_dedup;
  auto all = events;
  all.push_back(by_dedup);
  all.push_back(by_dedup_again);
  auto review = build_forecast_review(
      {snapshot("s", "2026-04-30T00:00:00Z", "2026-05-01", "2026-05-07", {row("620000001", 50)})}, all, {});
  const auto& r = review.periods.at(0).rows.at(0);
  // The coverage end comes from the latest dated event of any drug, here the "after" event on
  // 2026-05-08, even though it lies outside the period.
  EXPECT_EQ(review.periods[0].coverage_end_date, "2026-05-08");
  EXPECT_EQ(r.actual_dispensed_quantity, 1.0 + 2.0 + 4.0 + 8.0 + 16.0 + 32.0);
  // Held in several lists (one per dataset), the events merge as one list.
  const std::span<const StoredInventoryEvent> whole(all);
  // Every cut point, including the ends, must give the same sum. This includes cuts that put the
  // two "twice" events or the two empty-key copies in different lists.
  for (std::size_t cut = 0; cut <= all.size(); ++cut) {
    auto split = build_forecast_review_over(
        {snapshot("s", "2026-04-30T00:00:00Z", "2026-05-01", "2026-05-07", {row("620000001", 50)})},
        StoredEventLists{whole.first(cut), whole.subspan(cut)}, {});
    EXPECT_EQ(split.periods.at(0).rows.at(0).actual_dispensed_quantity, r.actual_dispensed_quantity) << cut;
  }

  // A row without YJ codes matches by drug code only ("unrelated" shares it).
  auto no_yj = build_forecast_review(
      {snapshot("s", "2026-04-30T00:00:00Z", "2026-05-01", "2026-05-07", {row("610000000", 50, {})})}, events, {});
  // Without YJ codes, drug code 610000000 matches "same-yj" (4) and "unrelated" (100).
  EXPECT_EQ(no_yj.periods.at(0).rows.at(0).actual_dispensed_quantity, 4.0 + 100.0);
}

// One evaluated period per status, oldest first, each a week long; the
// drug's row predicts 10.
std::vector<InventoryPredictionSnapshot> history(const std::vector<St>& newest_first, double base = 1.25,
                                                 Confidence confidence = Confidence::medium) {
  // Periods start on 2026-01-05 and follow weekly. Each run is stamped at 09:00 +09:00 the day
  // before its start, and the medium safety factor is set to the given base.
  std::vector<InventoryPredictionSnapshot> snapshots;
  // The input is newest first, while the snapshots are built oldest first, so index i is the i-th
  // week.
  std::vector<St> oldest_first(newest_first.rbegin(), newest_first.rend());
  for (std::size_t i = 0; i < oldest_first.size(); ++i) {
    const Date start = *add_days(day(2026, 1, 5), static_cast<long long>(i) * 7);
    auto r = row("620000001", 10);
    r.confidence = confidence;
    auto s = snapshot("s" + std::to_string(i), format_date(*add_days(start, -1)) + "T09:00:00+09:00",
                      format_date(start), format_date(*add_days(start, 6)), {r});
    s.safety_factors.medium = base;
    snapshots.push_back(std::move(s));
  }
  return snapshots;
}

std::vector<StoredInventoryEvent> dispensing_for(const std::vector<St>& newest_first) {
  // Coverage to 2026-12-31 makes every period evaluated.
  std::vector<StoredInventoryEvent> events = {coverage(day(2026, 12, 31))};
  const std::size_t n = newest_first.size();
  for (std::size_t i = 0; i < n; ++i) {
    const St s = newest_first[n - 1 - i];
    // Against the prediction of 10, 15 gives +50 (shortfall), 5 gives −50 (excess), 10 gives 0
    // (appropriate) and 0 gives actual_none.
    const double quantity = s == St::shortfall_tendency ? 15 : s == St::excess_tendency ? 5 : s == St::appropriate ? 10 : 0;
    if (quantity > 0) {
      // Each event falls on the third day of its week, with i counted oldest first as in history.
      events.push_back(dispensed("e" + std::to_string(i), "620000001",
                                 *add_days(day(2026, 1, 5), static_cast<long long>(i) * 7 + 2), quantity));
    }
  }
  return events;
}

TEST(ForecastReviewProposal, RaisesAfterTwoShortfallsAndCutsAfterThreeExcesses) {
  const St S = St::shortfall_tendency, E = St::excess_tendency, A = St::appropriate, N = St::actual_none;
  struct Case {
    const char* name;
    std::vector<St> newest_first;
    double base;
    std::optional<double> approved;
    std::optional<double> multiplier;  // none: no proposal
    std::uint64_t evidence;
  };
  // The expected multipliers match a step of 0.1 on the current safety factor: (1.25 + 0.1) / 1.25
  // = 1.08; with 1.08 approved, (1.35 + 0.1) / 1.25 = 1.16; (1.5 + 0.1) / 1.5 ≈ 1.067; (1.25 −
  // 0.1) / 1.25 = 0.92. A raise needs the two newest periods to be shortfalls. A cut needs the
  // three newest periods that have an actual to be excesses, so the zero-actual case and a newest
  // shortfall prevent one.
  const Case cases[] = {
      {"raise", {S, S}, 1.25, std::nullopt, 1.08, 2},
      {"raise rounds to thousandths", {S, S}, 1.5, std::nullopt, 1.067, 2},
      {"raise capped at 1.5 equals current", {S, S}, 1.1, 1.5, std::nullopt, 0},
      {"raise after an approval", {S, S}, 1.25, 1.08, 1.16, 2},
      {"raise despite an older excess", {S, S, E}, 1.25, std::nullopt, 1.08, 2},
      {"cut", {E, E, E}, 1.25, std::nullopt, 0.92, 3},
      {"cut held at 0.8 equals current", {E, E, E}, 1.5, 0.8, std::nullopt, 0},
      {"two excesses are not enough", {E, E}, 1.25, std::nullopt, std::nullopt, 0},
      {"newest shortfall alone", {S, A, S}, 1.25, std::nullopt, std::nullopt, 0},
      {"newest shortfall then excesses", {S, E, E, E}, 1.25, std::nullopt, std::nullopt, 0},
      {"zero actual never cuts", {E, E, N}, 1.25, std::nullopt, std::nullopt, 0},
      {"one period", {S}, 1.25, std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ForecastCorrection> corrections;
    // An approved correction is stored for the drug when the case gives one, and the proposal then
    // starts from that multiplier.
    if (c.approved) corrections.push_back({"620000001", *c.approved, "2026-01-01T00:00:00+00:00", 2});
    auto review = build_forecast_review(history(c.newest_first, c.base), dispensing_for(c.newest_first), corrections);
    ASSERT_EQ(review.periods.size(), c.newest_first.size());
    // The periods come back newest first, in the same order as the case lists the statuses.
    for (std::size_t i = 0; i < c.newest_first.size(); ++i) EXPECT_EQ(review.periods[i].rows[0].status, c.newest_first[i]);
    const auto& proposal = review.periods[0].rows[0].correction_proposal;
    ASSERT_EQ(proposal.has_value(), c.multiplier.has_value());
    for (const auto& p : review.periods) {
      // The same proposal, and the same approved multiplier, appear on the drug's row in every
      // period.
      EXPECT_EQ(p.rows[0].correction_proposal, proposal);
      EXPECT_EQ(p.rows[0].approved_multiplier, c.approved);
    }
    if (!proposal) continue;
    // With no approval, the current multiplier is 1.0.
    const double current = c.approved.value_or(1.0);
    EXPECT_EQ(proposal->suggested_multiplier, *c.multiplier);
    EXPECT_EQ(proposal->current_safety_factor, c.base * current);
    EXPECT_EQ(proposal->suggested_safety_factor, c.base * *c.multiplier);
    EXPECT_EQ(proposal->evidence_period_count, c.evidence);
    // Two periods of evidence, a raise, give "high" confidence. Three, a cut, give "medium".
    EXPECT_EQ(proposal->confidence, c.evidence == 2 ? "high" : "medium");
    EXPECT_EQ(proposal->recommendation, c.evidence == 2 ? "直近2回連続で実績が予測需要を20%超えて上回りました。"
                                                       : "実績ありの直近3回で予測需要を20%超えて下回りました。");
  }
}

TEST(ForecastReviewProposal, NoProposalForAnExcludedNewestRow) {
  auto snapshots = history({St::shortfall_tendency, St::shortfall_tendency}, 1.25);
  // The back snapshot is the newest one. Excluding its row gives it a base safety factor of 0 and
  // removes the proposal.
  snapshots.back().rows[0].confidence = Confidence::exclude_by_default;
  auto review = build_forecast_review(snapshots, dispensing_for({St::shortfall_tendency, St::shortfall_tendency}), {});
  EXPECT_EQ(review.periods[0].rows[0].base_safety_factor, 0.0);
  EXPECT_FALSE(review.periods[0].rows[0].correction_proposal);
}

TEST(ForecastReviewProposal, LaterPeriodsThatAreNotEvaluatedDoNotInterrupt) {
  const std::vector<St> statuses = {St::shortfall_tendency, St::shortfall_tendency};
  auto snapshots = history(statuses);
  // A newer run whose period the claims do not reach yet, and one made too late.
  snapshots.push_back(snapshot("provisional", "2027-01-01T00:00:00Z", "2027-01-04", "2027-01-10", {row("620000001", 10)}));
  snapshots.push_back(snapshot("late", "2027-02-09T00:00:00Z", "2027-02-08", "2027-02-14", {row("620000001", 10)}));
  // The corrections for drug X are unrelated to any row and include a repeated code.
  auto review = build_forecast_review(snapshots, dispensing_for(statuses), {{"X", 1.1, "t", 2}, {"X", 1.2, "t", 3}});
  ASSERT_EQ(review.periods.size(), 4u);
  EXPECT_EQ(review.periods[0].snapshot_id, "late");
  EXPECT_EQ(review.periods[0].state, State::not_yet_evaluable);
  EXPECT_EQ(review.periods[1].snapshot_id, "provisional");
  EXPECT_EQ(review.periods[1].state, State::provisional);
  for (const auto& p : review.periods) {
    // The proposal is shown on every period's row, including those that are not evaluated.
    ASSERT_TRUE(p.rows[0].correction_proposal);
    EXPECT_EQ(p.rows[0].correction_proposal->suggested_multiplier, 1.08);
  }
  // The corrections come back exactly as read.
  ASSERT_EQ(review.approved_corrections.size(), 2u);
  EXPECT_EQ(review.approved_corrections[1].safety_factor_multiplier, 1.2);
}

// The review a weekly run keeps (its newest evaluated period with that
// period's proposals) is the whole review's, while only the periods that the
// proposals need are read.
TEST(ForecastReviewForARun, NewestEvaluatedPeriodAsInTheWholeReview) {
  // Per drug, the quantity dispensed in each week, oldest first: -1 for no
  // row in that week's snapshot; each row predicts 10.
  using Weeks = std::vector<std::pair<std::string, std::vector<int>>>;
  struct Case {
    const char* name;
    Weeks weeks;
    std::size_t rows_read;  // snapshots whose rows are read
    std::vector<ForecastCorrection> corrections = {};
  };
  // The read counts follow the evidence each drug needs. In the last case, 620000005 has a
  // shortfall only in the newest week, so all six weeks must be read to rule out a second one.
  const Case cases[] = {
      {"every drug every week", {{"620000001", {15, 15, 5, 5, 5, 15}}, {"620000002", {5, 5, 5, 5, 5, 5}}}, 3},
      {"a drug whose evidence lies in old weeks",
       {{"620000001", {15, 15, 15, 15, 15, 15}}, {"620000002", {-1, 15, -1, -1, 15, 15}}},
       5},
      {"a drug twice in one week, an approved multiplier",
       {{"620000003", {5, 5, 5, 5, 5, 5}}, {"620000003", {0, 0, 0, 0, 0, 0}}, {"620000004", {-1, -1, 15, -1, 15, 15}}},
       4,
       {{"620000003", 1.1, "2026-01-01T00:00:00+00:00", 3}}},
      {"a drug only in the newest week", {{"620000001", {15, 15, 15, 15, 15, 15}}, {"620000005", {-1, -1, -1, -1, -1, 15}}},
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<InventoryPredictionSnapshot> snapshots;
    std::vector<StoredInventoryEvent> events = {coverage(day(2026, 12, 31))};
    const std::size_t weeks = c.weeks.front().second.size();
    for (std::size_t i = 0; i < weeks; ++i) {
      const Date start = *add_days(day(2026, 1, 5), static_cast<long long>(i) * 7);
      std::vector<InventoryPredictionRow> rows;
      for (const auto& [code, actual] : c.weeks) {
        // -1 puts no row in that week, while 0 gives a row with no dispensing, an actual_none
        // week.
        if (actual[i] < 0) continue;
        rows.push_back(row(code, 10));
        if (actual[i] > 0) {
          // The key joins code, week and row position, so even the same drug twice in one week
          // gets two distinct events.
          events.push_back(dispensed(code + "/" + std::to_string(i) + "/" + std::to_string(rows.size()), code,
                                     *add_days(start, 2), actual[i]));
        }
      }
      snapshots.push_back(snapshot("s" + std::to_string(i), format_date(*add_days(start, -1)) + "T09:00:00+09:00",
                                   format_date(start), format_date(*add_days(start, 6)), rows));
    }
    // A newer week the claims do not reach, and one made too late.
    snapshots.push_back(snapshot("provisional", "2027-01-01T00:00:00Z", "2027-01-04", "2027-01-10", {row("620000001", 1)}));
    snapshots.push_back(snapshot("late", "2027-02-09T00:00:00Z", "2027-02-08", "2027-02-14", {row("620000001", 1)}));
    std::reverse(snapshots.begin(), snapshots.end());  // as listed, newest first

    const auto whole = build_forecast_review(snapshots, events, c.corrections);
    const auto evaluated = std::find_if(whole.periods.begin(), whole.periods.end(),
                                        [](const auto& p) { return p.state == State::evaluated; });
    ASSERT_NE(evaluated, whole.periods.end());
    // The function gets the snapshots without rows and loads a snapshot's rows through the
    // callback, by its index in the newest-first listing.
    std::vector<InventoryPredictionSnapshot> heads = snapshots;
    for (auto& h : heads) h.rows.clear();
    std::set<std::size_t> read;
    const auto kept = build_newest_evaluated_review(
        heads, ReviewEvents(events), c.corrections,
        [&](std::size_t i) -> std::optional<std::vector<InventoryPredictionRow>> {
          // Every index may be read at most once.
          EXPECT_TRUE(read.insert(i).second) << "read twice: " << i;
          return snapshots[i].rows;
        });
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->periods.size(), 1u);
    // The kept period must equal the whole review's newest evaluated period, compared as JSON
    // text.
    EXPECT_EQ(to_json_text(kept->periods[0]).value(), to_json_text(*evaluated).value());
    EXPECT_EQ(kept->approved_corrections, whole.approved_corrections);
    EXPECT_EQ(read.size(), c.rows_read);
    bool proposed = false;
    for (const auto& r : kept->periods[0].rows) proposed = proposed || r.correction_proposal.has_value();
    // At least one row of the kept period must carry a proposal, so the cases test that proposals
    // survive.
    EXPECT_TRUE(proposed);
  }

  // Without an evaluated period nothing is read; a failed reading is no review.
  const auto heads = history({St::appropriate});
  std::vector<StoredInventoryEvent> none;
  auto unread = [](std::size_t) -> std::optional<std::vector<InventoryPredictionRow>> { return std::nullopt; };
  // With no events there is no coverage, the only period stays provisional, and the callback is
  // never called. The result is an empty review.
  const auto empty = build_newest_evaluated_review(heads, ReviewEvents(none), {}, unread);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->periods.empty());
  // With coverage, the period is evaluated, so its rows must be read. The callback's failure makes
  // the whole result empty.
  EXPECT_FALSE(build_newest_evaluated_review(heads, ReviewEvents(dispensing_for({St::appropriate})), {}, unread));
}

TEST(ForecastReviewPeriods, NewestFirstWithTiesInListingOrder) {
  auto a = snapshot("a", "2026-05-01T00:00:00Z", "2026-05-04", "2026-05-10", {});
  auto b = snapshot("b", "2026-05-01T00:00:00Z", "2026-05-04", "2026-05-10", {});
  auto c = snapshot("c", "2026-04-01T00:00:00Z", "2026-04-06", "2026-04-12", {});
  auto d = snapshot("d", "2026-05-01T00:00:00", "2026-05-04", "2026-05-10", {});  // a prefix sorts first
  auto review = build_forecast_review({a, b, c, d}, {}, {});
  std::vector<std::string> ids;
  for (const auto& p : review.periods) ids.push_back(p.snapshot_id);
  // The expected order equals a stable ascending sort on the generated_at text, then reversed.
  // This puts b before a and the shorter stamp of d after both.
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "d", "c"}));
  // No snapshots give no periods.
  EXPECT_TRUE(build_forecast_review({}, {}, {}).periods.empty());
}

TEST(ForecastReviewRecords, RowsReadBackStrictly) {
  auto review = build_forecast_review(history({St::shortfall_tendency, St::shortfall_tendency}),
                                      dispensing_for({St::shortfall_tendency, St::shortfall_tendency}), {});
  const auto& r = review.periods[0].rows[0];
  auto text = to_json_text(r, JsonStyle::pretty).value();
  // A row written as pretty JSON reads back equal.
  EXPECT_EQ(read_stream_document<ForecastReviewRow>(text).value(), r);

  auto j = parse_json(to_json_text(r).value()).value();
  j.erase("approvedMultiplier");
  // approvedMultiplier may be absent and reads as no value. An unknown state or a missing reason
  // makes the row unreadable.
  EXPECT_EQ(read_stream_document<ForecastReviewRow>(j.dump()).value().approved_multiplier, std::nullopt);
  auto bad_state = parse_json(to_json_text(r).value()).value();
  bad_state["state"] = "done";
  EXPECT_FALSE(read_stream_document<ForecastReviewRow>(bad_state.dump()));
  auto no_reason = parse_json(to_json_text(r).value()).value();
  no_reason.erase("reason");
  EXPECT_FALSE(read_stream_document<ForecastReviewRow>(no_reason.dump()));

  // The array form needs every element, the nullable ones included.
  const Json object = parse_json(to_json_text(r).value()).value();
  Json values = Json::array();
  // Builds the array form from the object's values, in the order the object yields them.
  for (const auto& [k, v] : object.items()) values.push_back(v);
  EXPECT_EQ(read_stream_document<ForecastReviewRow>(values.dump()).value(), r);
  // Dropping the last element makes the array form unreadable.
  values.erase(values.size() - 1);
  EXPECT_FALSE(read_stream_document<ForecastReviewRow>(values.dump()));
}

}  // namespace
}  // namespace tavrel::forecast_review
