/*
 * Turns annotated dispensing events into predicted next visits. One shared template walks the
 * events in order. It skips events that the settings exclude or that lack a date or a usable days
 * basis, counting each kind of skip. For every other event it takes the days from a learned cycle
 * or from the event itself, then derives the dates, score, demand, reason, warning and stock
 * basis. The three public entry points differ only in how the event is attached to its prediction:
 * copied, moved or pointed to.
 */
#include "prediction/refill_predictor.hpp"

#include <string_view>


namespace tavrel {

namespace {

constexpr const char* kReasonLearnedCycle =
    "同じ患者・定期内服薬セットの実績来局間隔をもとに、次回来局候補へ反映しました";
constexpr const char* kReasonCompanion = "同じ処方内の定期内服薬の日数をもとに、次回来局候補へ反映しました";
constexpr const char* kReasonEyeDrop = "継続性の高い点眼薬候補として、定期薬に近い扱いで予測しました";
constexpr const char* kReasonInhaler = "継続性の高い吸入薬候補として、定期薬に近い扱いで予測しました";
constexpr const char* kReasonPrn = "頓服薬のため再来局予測は弱めにし、使用量ベースで補正しました";
constexpr const char* kReasonTopicalOrPrnOnly =
    "外用薬単独処方のため、直近30日使用量を発注対象期間に合わせて最低在庫へ反映しました";
constexpr const char* kReasonChronicLong = "慢性疾患薬候補かつ28日以上処方";
constexpr const char* kReasonRegularSet = "定期薬セット候補";
constexpr const char* kReasonAcute = "感冒薬・抗菌薬候補ですが、来局予測期間に入るため需要予測へ反映しました";
constexpr const char* kReasonTopicalOnly = "外用のみ処方候補";
constexpr const char* kReasonShort = "短期処方候補";
constexpr const char* kReasonDefault = "処方日数から再来局候補";

constexpr const char* kWarningLowWithRecentUsage = "低信頼度ですが直近1か月使用量の下限を最低在庫に反映します。";
constexpr const char* kWarningLow = "低信頼度のため最低準備在庫量は0になります。";
constexpr const char* kWarningNoQuantity = "数量不明のため予測需要は0です。";

struct PredictedDates {
  Date visit;
  Date window_start;
  Date window_end;
};

// Example: dispensed on day X with 28 days and a 3/5 window gives a visit on X+28 and a window
// from X+25 to X+33. If any of the three dates would leave the calendar, the result is nullopt.
std::optional<PredictedDates> predicted_dates(Date dispensed, std::int64_t days, VisitWindow window) {
  auto visit = add_days(dispensed, days);
  if (!visit) return std::nullopt;
  auto start = add_days(*visit, -static_cast<long long>(window.early_days));
  auto end = add_days(*visit, window.late_days);
  if (!start || !end) return std::nullopt;
  return PredictedDates{*visit, *start, *end};
}

// The caller applies this only to topical or PRN events. A regular-set companion is checked first,
// so a companion inhaler is damped by 0.8, not 0.7.
double demand_damping(const InventoryEvent& e) {
  if (e.regular_set_companion) return 0.8;
  if (e.chronic_eye_drop_candidate) return 0.7;
  if (e.inhaler_candidate) return 0.7;
  return 0.3;
}

// Eye drops and inhalers are checked first and take precedence over the topical and PRN rule. Low
// confidence matters only for topical or PRN events outside a regular set.
MinimumStockBasis stock_basis(const InventoryEvent& e, bool low_confidence) {
  if (e.chronic_eye_drop_candidate) return MinimumStockBasis::chronic_eye_drop;
  if (e.inhaler_candidate) return MinimumStockBasis::inhaler;
  if ((e.is_topical || e.is_prn_candidate) && !e.regular_set_candidate && !e.regular_set_companion &&
      (e.topical_or_prn_only || low_confidence)) {
    return MinimumStockBasis::topical_or_prn_only_low_confidence;
  }
  return MinimumStockBasis::regular_episode_inheritance;
}

// The first match wins, so a learned cycle hides every class text. `days` is the basis actually
// used, which may be the learned median.
const char* reason_text(const InventoryEvent& e, std::int64_t days, bool learned_cycle) {
  if (learned_cycle) return kReasonLearnedCycle;
  if (e.regular_set_companion) return kReasonCompanion;
  if (e.chronic_eye_drop_candidate) return kReasonEyeDrop;
  if (e.inhaler_candidate) return kReasonInhaler;
  if (e.is_prn_candidate) return kReasonPrn;
  if (e.topical_or_prn_only) return kReasonTopicalOrPrnOnly;
  if (days >= 28 && e.is_chronic_candidate) return kReasonChronicLong;
  if (e.regular_set_candidate) return kReasonRegularSet;
  if (e.is_acute_candidate || e.is_antibiotic_candidate || e.is_cold_medicine_candidate || e.acute_episode) {
    return kReasonAcute;
  }
  if (e.topical_only_episode) return kReasonTopicalOnly;
  if (days <= 13) return kReasonShort;
  return kReasonDefault;
}

// A count of zero adds nothing, so each kind of skip yields at most one warning.
void add_count_warning(std::vector<InventoryWarning>& warnings, InventoryWarningCode code, const char* message,
                       std::uint64_t count) {
  if (count > 0) warnings.emplace_back(code, message, std::nullopt, count);
}

}  // namespace

// Example: 30 days for a chronic candidate gives 0.85+0.3 = 1.15, clamped to 1.0. Example: 7 days
// for a PRN candidate gives 0.5-0.25-0.35 = -0.1, clamped to 0. The eye-drop and inhaler bonuses
// are the same in both branches; only topical-or-PRN-only events take the extra -0.2 and the
// second PRN -0.25.
double refill_score(const InventoryEvent& e, std::int64_t days) {
  double score = days <= 13 ? 0.5 : (days <= 27 ? 0.6 : 0.85);
  if (days < 8) score -= 0.25;
  if (e.is_chronic_candidate) score += 0.3;
  if (e.is_prn_candidate) score -= 0.35;
  if (e.topical_only_episode) score -= 0.25;
  if (e.regular_set_candidate) score += 0.2;
  if (e.regular_set_companion) score += 0.25;
  if (e.episode_has_chronic) score += 0.1;
  if (e.topical_or_prn_only) {
    score -= 0.2;
    if (e.chronic_eye_drop_candidate) score += 0.25;
    if (e.inhaler_candidate) score += 0.3;
    if (e.is_prn_candidate) score -= 0.25;
  } else {
    if (e.chronic_eye_drop_candidate) score += 0.25;
    if (e.inhaler_candidate) score += 0.3;
  }
  if (score < 0.0) return 0.0;
  if (score > 1.0) return 1.0;
  return score;
}

namespace {

// `attach` gives each prediction its event (a copy, the event moved in, or a
// pointer to it).
template <class Result, class Events, class Attach>
Result predict(Events& events, const PredictionSettings& settings,
               const LearnedCyclesByEpisode* learned_cycles, Attach attach) {
  // Cycles the caller passes in are ignored when visit-cycle learning is off in the settings.
  const LearnedCyclesByEpisode* cycles = settings.use_visit_cycle_learning ? learned_cycles : nullptr;
  Result result;
  result.predicted_events.reserve(events.size());
  std::uint64_t excluded_by_settings = 0;
  std::uint64_t unknown_date = 0;
  std::uint64_t unknown_days = 0;
  std::uint64_t missing_quantity = 0;

  // The table lookups of events a few places on are started early: each is
  // a cache miss of its own.
  constexpr std::size_t kLookAhead = 8;
  std::size_t index = 0;
  for (auto& e : events) {
    // At the element with 0-based position i, `index` becomes i+1 and the event at i+8 is
    // prefetched. The last eight events get no prefetch. `Events` must support indexing.
    if (cycles && ++index + kLookAhead <= std::size(events)) cycles->prefetch(events[index + kLookAhead - 1].episode_key);
    // An excluded event is counted only here, even if it also lacks a date or days.
    if ((!settings.include_prn && e.is_prn_candidate) || (!settings.include_topical_only && e.topical_only_episode)) {
      ++excluded_by_settings;
      continue;
    }
    if (!e.dispensing_date) {
      ++unknown_date;
      continue;
    }

    std::optional<std::int64_t> days;
    bool learned = false;
    if (cycles) {
      if (const LearnedVisitCycle* cycle = cycles->find(e.episode_key)) {
        // A learned median replaces the event's own days for every class, topical included.
        days = cycle->median_interval_days;
        learned = true;
      }
    }
    if (!learned)
      days = (e.is_topical || e.is_prn_candidate) && e.inherited_days_supply ? e.inherited_days_supply : e.days_supply;
    std::optional<PredictedDates> dates;
    if (days) dates = predicted_dates(*e.dispensing_date, *days, settings.window);
    // No days at all and dates off the calendar are counted together as unknown days.
    if (!dates) {
      ++unknown_days;
      continue;
    }

    // An event with no quantity is still predicted, with zero demand, and counted.
    double quantity = 0.0;
    if (e.dispensed_quantity) {
      quantity = *e.dispensed_quantity;
    } else {
      ++missing_quantity;
    }

    const double score = refill_score(e, *days);
    const bool low_confidence = score < 0.3;
    // Example: a quantity of 14 with a score of 0.6 on a topical companion gives 14*0.6*0.8 =
    // 6.72.
    double demand = quantity * score;
    if (e.is_topical || e.is_prn_candidate) demand = demand * demand_damping(e);

    std::optional<std::string_view> warning;
    if (low_confidence) {
      // The low-confidence warning takes precedence over the zero-quantity one.
      warning = e.is_topical && e.recent_usage_buffer > 0.0 ? kWarningLowWithRecentUsage : kWarningLow;
    } else if (quantity == 0.0) {
      warning = kWarningNoQuantity;
    }

    auto& p = result.predicted_events.emplace_back();
    p.inherited_days_supply = e.inherited_days_supply;
    p.reason = reason_text(e, *days, learned);
    p.warning_text = warning;
    p.score = score;
    p.demand_quantity = demand;
    p.recent_usage_buffer = e.recent_usage_buffer;
    p.predicted_visit_date = dates->visit;
    p.window_start = dates->window_start;
    p.window_end = dates->window_end;
    p.stock_basis = stock_basis(e, low_confidence);
    // Attach runs last because the move variant leaves `e` moved-from. Every read of `e` above
    // must happen before this call.
    attach(p, e);
    // Only predicted events are counted, so skipped events appear in neither count.
    ++(learned ? result.cycle_applied_count : result.cycle_fallback_count);
  }

  add_count_warning(result.warnings, InventoryWarningCode::inventory_excluded_by_settings,
                    "弱く反映する設定がOFFの候補薬剤を予測対象から除外しました。", excluded_by_settings);
  add_count_warning(result.warnings, InventoryWarningCode::inventory_unknown_date,
                    "受付日または調剤日を取得できない医薬品を予測対象から除外しました。", unknown_date);
  add_count_warning(result.warnings, InventoryWarningCode::inventory_unknown_days_supply,
                    "処方日数を取得できない医薬品を予測対象から除外しました。", unknown_days);
  add_count_warning(result.warnings, InventoryWarningCode::inventory_missing_quantity,
                    "数量を取得できない医薬品は予測需要0として扱いました。", missing_quantity);
  return result;
}

}  // namespace

RefillPrediction predict_events_with_cycle(const std::vector<InventoryEvent>& events,
                                           const PredictionSettings& settings,
                                           const LearnedCyclesByEpisode* learned_cycles) {
  return predict<RefillPrediction>(events, settings, learned_cycles,
                                   [](PredictedEvent& p, const InventoryEvent& e) { p.event = e; });
}

RefillPrediction predict_events_with_cycle(std::vector<InventoryEvent>&& events,
                                           const PredictionSettings& settings,
                                           const LearnedCyclesByEpisode* learned_cycles) {
  // The rvalue vector is handed to the template as an lvalue so that the attach step can move each
  // element out of it.
  return predict<RefillPrediction>(events, settings, learned_cycles,
                                   [](PredictedEvent& p, InventoryEvent& e) { p.event = std::move(e); });
}

HeldEventPredictions predict_held_events_with_cycle(const std::vector<InventoryEvent>& events,
                                                    const PredictionSettings& settings,
                                                    const LearnedCyclesByEpisode* learned_cycles) {
  // The predictions hold pointers into `events`, so that vector must outlive them and must not
  // reallocate.
  return predict<HeldEventPredictions>(events, settings, learned_cycles,
                                       [](EventPrediction& p, const InventoryEvent& e) { p.event = &e; });
}

}  // namespace tavrel
