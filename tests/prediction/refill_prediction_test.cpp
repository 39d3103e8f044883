/*
 * Exercises the refill predictor in two layers: refill_score, which turns a days supply and an
 * event's flags into a confidence score, and predict_events_with_cycle, which picks the days basis
 * for each event, places the next visit and its window, and fills in demand, reason, warning and
 * minimum stock basis. Each test runs a table of named cases, and the name is streamed into every
 * assertion so a failure says which case broke. The last test checks how events that cannot be
 * predicted are left out and counted into one warning per cause, in a fixed order. Events and
 * settings are built with the prediction fixture helpers.
 */
#include "prediction/refill_predictor.hpp"

#include <gtest/gtest.h>

#include "prediction/prediction_fixtures.hpp"

namespace tavrel {
namespace {

using namespace tavrel::testing;

// Exact warning texts expected from single predicted events; the comparisons are by string, so any
// change to these wordings must be made here too.
constexpr const char* kLowWarning = "低信頼度のため最低準備在庫量は0になります。";
constexpr const char* kLowWithUsageWarning = "低信頼度ですが直近1か月使用量の下限を最低在庫に反映します。";
constexpr const char* kNoQuantityWarning = "数量不明のため予測需要は0です。";

// Doubles are compared with EXPECT_EQ, so each expected value is written as the same chain of
// terms the score is built from rather than as a rounded total. The base comes from the days
// supply: 28 or more gives 0.85, 14 to 27 gives 0.6, 8 to 13 gives 0.5, and anything lower,
// negative included, gives 0.25. Flags then add or subtract, and the result is clamped into 0 to
// 1, as the chronic regular set (0.85 + 0.3 + 0.2 + 0.1 = 1.45, read as 1.0) and the lone
// as-needed cases show.
TEST(RefillPrediction, ScoreChainAndClamps) {
  // Builds a default event and lets the given lambda set its flags, so each case lists only the
  // flags it depends on.
  auto flagged = [](auto set) {
    InventoryEvent e;
    set(e);
    return e;
  };
  struct Case {
    const char* name;
    InventoryEvent event;
    std::int64_t days;
    double expected;
  };
  const Case cases[] = {
      {"28 days and more", {}, 30, 0.85},
      {"14 to 27 days", {}, 14, 0.6},
      {"27 days", {}, 27, 0.6},
      {"13 days", {}, 13, 0.5},
      {"under 8 days", {}, 7, 0.25},
      {"negative days", {}, -5, 0.25},
      {"topical companion: 0.6 + 0.25 is exactly 0.85",
       flagged([](auto& e) { e.regular_set_companion = true; }), 14, 0.85},
      {"as-needed alone falls below 0",
       flagged([](auto& e) { e.is_prn_candidate = e.topical_or_prn_only = true; }), 14, 0.0},
      {"eye drop alone stays just under 0.65",
       flagged([](auto& e) { e.topical_only_episode = e.topical_or_prn_only = e.chronic_eye_drop_candidate = true; }),
       28, 0.85 - 0.25 - 0.2 + 0.25},
      {"inhaler alone", flagged([](auto& e) { e.topical_or_prn_only = e.inhaler_candidate = true; }), 14,
       0.6 - 0.2 + 0.3},
      {"inhaler with a regular medicine", flagged([](auto& e) { e.inhaler_candidate = true; }), 10, 0.5 + 0.3},
      {"chronic regular set rises above 1",
       flagged([](auto& e) { e.is_chronic_candidate = e.regular_set_candidate = e.episode_has_chronic = true; }), 28,
       1.0},
      {"chronic 14 days", flagged([](auto& e) { e.is_chronic_candidate = e.episode_has_chronic = true; }), 14,
       0.6 + 0.3 + 0.1},
      {"as-needed with a regular medicine",
       flagged([](auto& e) { e.is_prn_candidate = e.regular_set_companion = true; }), 28, 0.85 - 0.35 + 0.25},
      {"topical only episode, regular set", flagged([](auto& e) {
         e.topical_only_episode = true;
         e.regular_set_candidate = true;
       }),
       28, 0.85 - 0.25 + 0.2},
  };
  for (const auto& c : cases) EXPECT_EQ(refill_score(c.event, c.days), c.expected) << c.name;
}

// The early and late windows (3 and 5 days) come from the request, not from the learned cycle,
// even when the cycle applies. Worked case: 2026-04-01 + 35 learned days is 2026-05-06, so the
// window runs from 05-03 to 05-11. Each single event counts either as cycle applied or as a
// fallback, never both.
TEST(RefillPrediction, DaysBasisAndWindow) {
  LearnedCyclesByEpisode cycles{{"L", LearnedVisitCycle{35, 5, 5}}};
  auto request = base_request();
  request.early_window_days = 3;
  request.late_window_days = 5;
  // Sets the inherited days supply; only topical and as-needed events use it, while internal ones
  // keep their own days.
  auto inherited = [](InventoryEvent e, std::int64_t days) {
    e.inherited_days_supply = days;
    return e;
  };
  struct Case {
    const char* name;
    InventoryEvent event;
    bool use_cycles;
    std::int64_t expected_days;
    bool learned;
  };
  const Case cases[] = {
      {"learned cycle beats the days supply", internal(drug_line("L", "A", 28)), true, 35, true},
      {"learning off: own days supply", internal(drug_line("L", "A", 28)), false, 28, false},
      {"no cycle for the episode", internal(drug_line("M", "A", 28)), true, 28, false},
      {"topical inherits", inherited(topical(drug_line("M", "T", 5)), 14), true, 14, false},
      {"as-needed inherits", inherited(prn(drug_line("M", "T", std::nullopt)), 21), true, 21, false},
      {"topical without inheritance", topical(drug_line("M", "T", 9)), true, 9, false},
      {"internal ignores inheritance", inherited(internal(drug_line("M", "A", 28)), 14), true, 28, false},
  };
  for (const auto& c : cases) {
    auto r = request;
    r.use_visit_cycle_learning = c.use_cycles;
    const auto result = predict_events_with_cycle({c.event}, settings_of(r), &cycles);
    ASSERT_EQ(result.predicted_events.size(), 1u) << c.name;
    const auto& p = result.predicted_events[0];
    const Date expected_visit = *add_days(ymd(2026, 4, 1), c.expected_days);
    EXPECT_EQ(p.predicted_visit_date, expected_visit) << c.name;
    EXPECT_EQ(p.window_start, *add_days(expected_visit, -3)) << c.name;
    EXPECT_EQ(p.window_end, *add_days(expected_visit, 5)) << c.name;
    EXPECT_EQ(result.cycle_applied_count, c.learned ? 1u : 0u) << c.name;
    EXPECT_EQ(result.cycle_fallback_count, c.learned ? 0u : 1u) << c.name;
  }
  // Without the map the switch alone learns nothing.
  EXPECT_EQ(predict_events_with_cycle({internal(drug_line("L", "A", 28))}, settings_of(request), nullptr).cycle_applied_count, 0u);
}

// Demand is built from the event's quantity times the score, with a further factor for topical,
// eye-drop and companion cases, as the expected expressions show. A low score still yields a
// demand (7 days gives 10 × 0.25 = 2.5) but carries the warning that minimum stock becomes 0. An
// unset or zero quantity gives demand 0 with its own warning. The predicted event must carry the
// input event unchanged and copy its recent usage buffer.
TEST(RefillPrediction, DemandReasonWarningAndBasis) {
  auto companion = [](InventoryEvent e) {
    e.regular_set_companion = true;
    e.inherited_days_supply = 14;
    return e;
  };
  auto alone = [](InventoryEvent e) {
    e.topical_or_prn_only = true;
    return e;
  };
  auto with_buffer = [](InventoryEvent e) {
    e.recent_usage_buffer = 4.0;
    return e;
  };
  auto eye_drop = [](InventoryEvent e) {
    e.topical_only_episode = true;
    e.chronic_eye_drop_candidate = true;
    return e;
  };
  auto no_quantity = [](InventoryEvent e) {
    e.dispensed_quantity.reset();
    return e;
  };
  auto zero_quantity = [](InventoryEvent e) {
    e.dispensed_quantity = 0.0;
    return e;
  };
  auto flags = [](InventoryEvent e, bool chronic_flag, bool regular, bool acute, bool topical_only) {
    e.is_chronic_candidate = chronic_flag;
    e.regular_set_candidate = regular;
    e.is_antibiotic_candidate = acute;
    e.topical_only_episode = topical_only;
    return e;
  };
  using B = MinimumStockBasis;
  struct Case {
    const char* name;
    InventoryEvent event;
    double demand;
    const char* reason;
    std::optional<std::string> warning;
    MinimumStockBasis basis;
  };
  const Case cases[] = {
      {"internal 30 days", internal(drug_line("E", "A", 30)), 10.0 * 0.85, "処方日数から再来局候補", std::nullopt,
       B::regular_episode_inheritance},
      {"internal 13 days", internal(drug_line("E", "A", 13)), 10.0 * 0.5, "短期処方候補", std::nullopt,
       B::regular_episode_inheritance},
      {"internal 7 days is a low-confidence exclusion", internal(drug_line("E", "A", 7)), 10.0 * 0.25,
       "短期処方候補", kLowWarning, B::regular_episode_inheritance},
      {"topical companion", companion(topical(drug_line("E", "T", std::nullopt))), 10.0 * 0.85 * 0.8,
       "同じ処方内の定期内服薬の日数をもとに、次回来局候補へ反映しました", std::nullopt,
       B::regular_episode_inheritance},
      {"as-needed alone", alone(prn(drug_line("E", "P", 14))), 0.0,
       "頓服薬のため再来局予測は弱めにし、使用量ベースで補正しました", kLowWarning,
       B::topical_or_prn_only_low_confidence},
      {"eye drop alone", alone(eye_drop(topical(drug_line("E", "D", 28)))), 10.0 * (0.85 - 0.25 - 0.2 + 0.25) * 0.7,
       "継続性の高い点眼薬候補として、定期薬に近い扱いで予測しました", std::nullopt, B::chronic_eye_drop},
      {"topical alone, low, with recent usage", with_buffer(alone(topical(drug_line("E", "T", 5)))),
       10.0 * (0.5 - 0.25 - 0.2) * 0.3, "外用薬単独処方のため、直近30日使用量を発注対象期間に合わせて最低在庫へ反映しました",
       kLowWithUsageWarning, B::topical_or_prn_only_low_confidence},
      {"topical alone, low, no recent usage", alone(topical(drug_line("E", "T", 5))), 10.0 * (0.5 - 0.25 - 0.2) * 0.3,
       "外用薬単独処方のため、直近30日使用量を発注対象期間に合わせて最低在庫へ反映しました", kLowWarning,
       B::topical_or_prn_only_low_confidence},
      {"chronic 28 days", flags(internal(drug_line("E", "A", 28)), true, true, false, false), 10.0 * 1.0,
       "慢性疾患薬候補かつ28日以上処方", std::nullopt, B::regular_episode_inheritance},
      {"regular set, 14 days", flags(internal(drug_line("E", "A", 14)), false, true, false, false),
       10.0 * (0.6 + 0.2), "定期薬セット候補", std::nullopt, B::regular_episode_inheritance},
      {"antibiotic", flags(internal(drug_line("E", "A", 14)), false, false, true, false), 10.0 * 0.6,
       "感冒薬・抗菌薬候補ですが、来局予測期間に入るため需要予測へ反映しました", std::nullopt,
       B::regular_episode_inheritance},
      {"topical only episode", flags(topical(drug_line("E", "T", 28)), false, false, false, true),
       10.0 * (0.85 - 0.25) * 0.3, "外用のみ処方候補", std::nullopt, B::regular_episode_inheritance},
      {"no quantity", no_quantity(internal(drug_line("E", "A", 30))), 0.0, "処方日数から再来局候補",
       kNoQuantityWarning, B::regular_episode_inheritance},
      {"quantity 0", zero_quantity(internal(drug_line("E", "A", 30))), 0.0, "処方日数から再来局候補",
       kNoQuantityWarning, B::regular_episode_inheritance},
  };
  for (const auto& c : cases) {
    const auto result = predict_events_with_cycle({c.event}, settings_of(base_request()), nullptr);
    ASSERT_EQ(result.predicted_events.size(), 1u) << c.name;
    const auto& p = result.predicted_events[0];
    EXPECT_EQ(p.demand_quantity, c.demand) << c.name;
    EXPECT_EQ(p.reason, c.reason) << c.name;
    EXPECT_EQ(p.warning_text, c.warning) << c.name;
    EXPECT_EQ(p.stock_basis, c.basis) << c.name;
    EXPECT_EQ(p.event, c.event) << c.name;
    EXPECT_EQ(p.recent_usage_buffer, c.event.recent_usage_buffer) << c.name;
  }

  // The learned-cycle reason comes first of all.
  LearnedCyclesByEpisode cycles{{"E", LearnedVisitCycle{35, 0, 0}}};
  const auto learned = predict_events_with_cycle({companion(topical(drug_line("E", "T", 28)))}, settings_of(base_request()), &cycles);
  EXPECT_EQ(learned.predicted_events[0].reason,
            "同じ患者・定期内服薬セットの実績来局間隔をもとに、次回来局候補へ反映しました");
}

// With include_prn off, both as-needed events count only as excluded by settings; the second also
// lacks days and a date, which shows settings are checked first. A visit 40,000,000 days out
// leaves the calendar and counts as an unknown days supply. The missing-quantity count is 1
// although two events have an unset or zero quantity, and both are still predicted. Warnings come
// in this order: settings, date, days, quantity. The three predicted events have no cycle map, so
// each is a fallback.
TEST(RefillPrediction, SkippedEventsAreCountedOnce) {
  auto request = base_request();
  request.include_prn = false;
  auto topical_only = topical(drug_line("E", "T", 28));
  topical_only.topical_only_episode = true;
  auto no_quantity = internal(drug_line("E", "A", 28));
  no_quantity.dispensed_quantity.reset();
  auto zero_quantity = internal(drug_line("E", "A", 28));
  zero_quantity.dispensed_quantity = 0.0;
  const std::vector<InventoryEvent> events{
      prn(drug_line("E", "P", 14)),                  // settings
      prn(drug_line("E", "P", std::nullopt, std::nullopt)),  // settings first, not the date
      internal(drug_line("E", "A", 28, std::nullopt)),       // date
      internal(drug_line("E", "A", std::nullopt)),           // days
      internal(drug_line("E", "A", 40000000, ymd(2026, 4, 1))),  // visit would leave the calendar: days
      no_quantity,
      zero_quantity,
      topical_only,
  };
  auto result = predict_events_with_cycle(events, settings_of(request), nullptr);
  EXPECT_EQ(result.predicted_events.size(), 3u);
  EXPECT_EQ(result.warnings,
            (std::vector<InventoryWarning>{
                {InventoryWarningCode::inventory_excluded_by_settings,
                 "弱く反映する設定がOFFの候補薬剤を予測対象から除外しました。", std::nullopt, 2},
                {InventoryWarningCode::inventory_unknown_date,
                 "受付日または調剤日を取得できない医薬品を予測対象から除外しました。", std::nullopt, 1},
                {InventoryWarningCode::inventory_unknown_days_supply,
                 "処方日数を取得できない医薬品を予測対象から除外しました。", std::nullopt, 2},
                {InventoryWarningCode::inventory_missing_quantity,
                 "数量を取得できない医薬品は予測需要0として扱いました。", std::nullopt, 1},
            }));
  EXPECT_EQ(result.cycle_fallback_count, 3u);

  // Turning topical-only off adds the topical-only event to the settings exclusions, raising that
  // count from 2 to 3.
  request.include_topical_only = false;
  result = predict_events_with_cycle(events, settings_of(request), nullptr);
  EXPECT_EQ(result.warnings[0].count, 3u);

  // A window edge past the calendar's end is skipped too.
  auto late = base_request();
  late.late_window_days = 30;
  // 32767 is the last year std::chrono::year can hold: the visit lands in late December 32767, and
  // the 30-day late edge would fall past the end, so the event is skipped under the days-supply
  // warning.
  const auto edge = predict_events_with_cycle({internal(drug_line("E", "A", 20, ymd(32767, 12, 1)))}, settings_of(late), nullptr);
  EXPECT_TRUE(edge.predicted_events.empty());
  EXPECT_EQ(edge.warnings[0].code, InventoryWarningCode::inventory_unknown_days_supply);

  // No events give no predictions, no warnings and zero cycle counts.
  const auto nothing = predict_events_with_cycle({}, settings_of(base_request()), nullptr);
  EXPECT_TRUE(nothing.predicted_events.empty());
  EXPECT_TRUE(nothing.warnings.empty());
  EXPECT_EQ(nothing.cycle_applied_count + nothing.cycle_fallback_count, 0u);
}

}  // namespace
}  // namespace tavrel
