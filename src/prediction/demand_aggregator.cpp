/*
 * Groups predicted drug events by drug code and turns each group into one prediction row.
 * aggregate drops events whose window misses the ordering period and folds the rest into a
 * DrugDemandAggregate through add_event. It then adds empty aggregates for drugs that only have
 * approved seasonal demand. build_row blends event and seasonal demand, applies the approved
 * multiplier and derives confidence from the average score. It also weighs the calculated minimum
 * stock against a topical recent-usage buffer and picks the method, basis, reason and warnings.
 * Both public aggregate_predictions overloads share this one template.
 */
#include "prediction/demand_aggregator.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "prediction/stock_calculator.hpp"
#include "platform/text.hpp"

namespace tavrel {

namespace {

// Added as a warning when an event's window reaches the period but its own predicted visit date
// lies outside it.
constexpr const char* kVisitOutsidePeriod =
    "来局予測日そのものは発注対象期間外ですが、指定した前後幅を含めると発注対象期間にかかるため集計しました。";
// Used only when a drug has no counted reason at all, which happens for a row built from seasonal
// demand alone.
constexpr const char* kDefaultReason = "予測条件一致";
// Replaces the whole reason, including any multiplier note, when a drug has seasonal demand but no
// events.
constexpr const char* kSeasonalOnlyReason = "承認済み季節補正の月別実績から、発注対象期間の需要を反映しました";

// Per-drug accumulator, filled by add_event and read once by build_row. Its string_view keys point
// at text held by the predictions or at the constants above, so the events must outlive the call
// to aggregate.
struct DrugDemandAggregate {
  std::string drug_code;
  std::string drug_name;
  std::string unit;
  // Sum of the event demand quantities before any seasonal blending.
  double demand_total = 0.0;
  // Views into the predicted events, made distinct when the row is built.
  std::vector<const EventKey*> patient_keys;
  // Pointers are kept rather than copies, so duplicates are removed only once, by distinct_count.
  std::vector<const EventKey*> episode_keys;
  // score_total divided by event_count gives the average score that sets confidence.
  double score_total = 0.0;
  std::uint64_t event_count = 0;
  // The map is ordered by reason text, which decides ties in most_frequent_reason.
  std::map<std::string_view, std::uint64_t> reason_counts;
  std::set<std::string_view> warnings;
  // Counts per event basis, used when the buffer does not decide the basis.
  std::map<MinimumStockBasis, std::uint64_t> basis_counts;
  // Counts of inherited days supply, taken only from events that carry one.
  std::map<std::int64_t, std::uint64_t> inherited_days_counts;
  // The largest recent-usage buffer among the events. It counts toward minimum stock only when
  // has_topical is set.
  double max_recent_usage = 0.0;
  // A set, so the same code from several events appears once, in sorted order.
  std::set<std::string, std::less<>> yj_codes;
  // Set if any event of the drug is topical; without it the buffer is zero.
  bool has_topical = false;
};

// PredictedEvent holds its event by value and EventPrediction through a pointer, so the template
// code reads both the same way.
const InventoryEvent& event_of(const PredictedEvent& p) { return p.event; }
const InventoryEvent& event_of(const EventPrediction& p) { return *p.event; }

// Folds one prediction into the drug's totals. The caller has already checked that the event's
// window touches the period.
template <class Prediction>
void add_event(DrugDemandAggregate& a, const Prediction& p, Date first_day, Date last_day) {
  const InventoryEvent& e = event_of(p);
  a.demand_total += p.demand_quantity;
  a.yj_codes.insert(e.yj_codes.begin(), e.yj_codes.end());
  a.max_recent_usage = std::max(a.max_recent_usage, p.recent_usage_buffer);
  a.has_topical = a.has_topical || e.is_topical;
  a.patient_keys.push_back(&e.patient_key);
  a.episode_keys.push_back(&e.episode_key);
  a.score_total += p.score;
  ++a.event_count;
  ++a.reason_counts[p.reason];
  ++a.basis_counts[p.stock_basis];
  // Events without an inherited days supply add nothing here, so they do not dilute the mode.
  if (p.inherited_days_supply) ++a.inherited_days_counts[*p.inherited_days_supply];
  if (p.warning_text) a.warnings.insert(*p.warning_text);
  // The visit date is compared on its own, so a window that overlaps the period still warns when
  // the date falls outside it.
  if (p.predicted_visit_date < first_day || p.predicted_visit_date > last_day) a.warnings.insert(kVisitOutsidePeriod);
}

// The vector is taken by value, sorted by the keys it points to, and std::unique counts the runs
// of equal keys. For example, the keys A, B, A give 2.
std::uint64_t distinct_count(std::vector<const EventKey*> keys) {
  std::sort(keys.begin(), keys.end(), [](const EventKey* a, const EventKey* b) { return *a < *b; });
  auto same = [](const EventKey* a, const EventKey* b) { return *a == *b; };
  return static_cast<std::uint64_t>(std::unique(keys.begin(), keys.end(), same) - keys.begin());
}

// Worked example: an average of 0.7 gives medium, and 0.29 gives exclude_by_default. Each bound is
// inclusive.
Confidence confidence_from_score(double average) {
  if (average >= 0.85) return Confidence::high;
  if (average >= 0.6) return Confidence::medium;
  if (average >= 0.3) return Confidence::low;
  return Confidence::exclude_by_default;
}

// The map is walked in text order and >= lets the later text win a tie. For example, two reasons
// counted 3 each yield the alphabetically greater one. An empty map yields kDefaultReason.
std::string most_frequent_reason(const std::map<std::string_view, std::uint64_t>& counts) {
  const std::string_view* best = nullptr;
  std::uint64_t best_count = 0;
  for (const auto& [text, count] : counts) {
    if (!best || count >= best_count) {
      best = &text;
      best_count = count;
    }
  }
  return std::string(best ? *best : kDefaultReason);
}

// Fixed notation with two decimals: 1.2 becomes "1.20". If to_chars fails, the result is an empty
// string.
std::string two_decimals(double value) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

// Joins the elements in the container's own iteration order. For the warning set this is sorted
// order, with nothing before the first element.
template <class Set>
std::string joined(const Set& texts, std::string_view separator) {
  std::string out;
  bool first = true;
  for (const auto& text : texts) {
    if (!first) out += separator;
    out += text;
    first = false;
  }
  return out;
}

// seasonal_count is an out counter, raised once for each row whose drug code has a seasonal entry,
// whatever that entry's quantity.
InventoryPredictionRow build_row(const DrugDemandAggregate& a, const SafetyFactors& safety_factors,
                                 const ClosedDayCalendar& calendar, const std::string& generated_at,
                                 const std::string& app_version, const ApprovedMultipliers& multipliers,
                                 const ApprovedSeasonalDemands& seasonal_demands, std::uint64_t& seasonal_count) {
  // A drug with no events averages 0 and starts as exclude_by_default.
  const double average = a.event_count > 0 ? a.score_total / static_cast<double>(a.event_count) : 0.0;
  double demand = a.demand_total;
  Confidence confidence = confidence_from_score(average);
  const auto seasonal = seasonal_demands.find(a.drug_code);
  const bool has_seasonal = seasonal != seasonal_demands.end();
  // With events, demand is the mean of the event and seasonal quantities: 10 and 20 give 15.
  // Without events, the seasonal quantity stands alone and confidence is raised to medium. Either
  // result is clamped at zero.
  if (has_seasonal) {
    const double quantity = seasonal->second.seasonal_demand_quantity;
    if (a.event_count > 0) {
      demand = std::max(0.0, 0.5 * a.demand_total + 0.5 * quantity);
    } else {
      demand = std::max(0.0, quantity);
      confidence = Confidence::medium;
    }
    ++seasonal_count;
  }

  const auto approved = multipliers.find(a.drug_code);
  // A drug without an approved multiplier uses 1.0.
  const double multiplier = approved != multipliers.end() ? approved->second : 1.0;
  const std::uint64_t calculated =
      minimum_stock_quantity_with_multiplier(confidence, safety_factors, calendar, demand, multiplier);
  // The buffer is the largest recent usage rounded up by saturating_ceil, and zero for drugs
  // without a topical event.
  const std::uint64_t buffer = a.has_topical ? saturating_ceil(a.max_recent_usage) : 0;

  // Exclusion requires both low confidence and no buffer. Otherwise a buffer above the calculated
  // stock switches the method. For example, calculated 3, buffer 5 and demand 2 give hybrid_max,
  // while the same numbers with zero demand give recent_usage_buffer.
  PredictionMethod method = PredictionMethod::refill_prediction;
  if (confidence == Confidence::exclude_by_default && buffer == 0) {
    method = PredictionMethod::excluded_low_confidence;
  } else if (buffer > calculated) {
    method = demand > 0.0 ? PredictionMethod::hybrid_max : PredictionMethod::recent_usage_buffer;
  }

  std::string reason = most_frequent_reason(a.reason_counts);
  // The multiplier note is appended only when the multiplier differs from 1 by more than machine
  // epsilon; for example, 1.2 appends x1.20.
  if (std::abs(multiplier - 1.0) > std::numeric_limits<double>::epsilon()) {
    reason += " / 承認済み学習補正 x" + two_decimals(multiplier);
  }
  // With events, the seasonal note is appended to the reason. Without events, kSeasonalOnlyReason
  // replaces the reason entirely.
  if (has_seasonal) {
    reason = a.event_count > 0 ? reason + " / 承認済み季節補正を反映" : std::string(kSeasonalOnlyReason);
  }

  InventoryPredictionRow row;
  row.drug_code = a.drug_code;
  row.yj_codes.assign(a.yj_codes.begin(), a.yj_codes.end());
  row.drug_name = a.drug_name;
  row.unit = a.unit;
  row.predicted_demand_quantity = demand;
  // Minimum stock is the greater of the calculated stock and the buffer, so the buffer can only
  // raise it.
  row.minimum_stock_quantity = std::max(calculated, buffer);
  row.confidence = confidence;
  row.predicted_patient_count = distinct_count(a.patient_keys);
  row.predicted_episode_count = distinct_count(a.episode_keys);
  row.prediction_method = method;
  // When several day counts tie, the largest one is taken.
  row.inherited_days_supply = mode_highest_on_tie(a.inherited_days_counts);
  row.recent_usage_buffer_quantity = a.max_recent_usage;
  row.minimum_stock_basis = minimum_stock_basis(method, calculated, buffer, a.basis_counts);
  row.main_reason = std::move(reason);
  // Warnings come out deduplicated and in sorted order, separated by "; ". No warnings give an
  // empty string.
  row.warning = joined(a.warnings, "; ");
  row.generated_at = generated_at;
  row.app_version = app_version;
  return row;
}

}  // namespace

// build_row picks hybrid_max or recent_usage_buffer only when the buffer exceeds the calculated
// stock, so for those methods the first branch always applies.
MinimumStockBasis minimum_stock_basis(PredictionMethod method, std::uint64_t calculated_minimum_stock,
                                      std::uint64_t recent_usage_buffer,
                                      const std::map<MinimumStockBasis, std::uint64_t>& basis_counts) {
  if ((method == PredictionMethod::recent_usage_buffer || method == PredictionMethod::hybrid_max) &&
      calculated_minimum_stock < recent_usage_buffer) {
    return MinimumStockBasis::recent30d_one_week_buffer;
  }
  MinimumStockBasis best = MinimumStockBasis::regular_episode_inheritance;
  std::uint64_t best_count = 0;
  // The map walks the bases in declaration order; >= lets the later one win a tie.
  for (const auto& [basis, count] : basis_counts) {
    if (count >= best_count) {
      best = basis;
      best_count = count;
    }
  }
  return best;
}

// Worked example: the counts {7:1, 14:2, 28:2} give 28, and an empty map gives no value.
std::optional<std::int64_t> mode_highest_on_tie(const std::map<std::int64_t, std::uint64_t>& counts) {
  std::optional<std::int64_t> best;
  std::uint64_t best_count = 0;
  for (const auto& [value, count] : counts) {
    if (!best || count >= best_count) {
      best = value;
      best_count = count;
    }
  }
  return best;
}

// Because the sort is stable, rows with equal stock and an equal drug code keep their input order.
// This covers rows that lack a code, which all have an empty drug code.
void sort_prediction_rows(std::vector<InventoryPredictionRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const InventoryPredictionRow& a, const InventoryPredictionRow& b) {
    if (a.minimum_stock_quantity != b.minimum_stock_quantity)
      return a.minimum_stock_quantity > b.minimum_stock_quantity;
    return a.drug_code < b.drug_code;
  });
}

namespace {

// Rows come out in key order of the aggregates map before the final sort.
template <class Prediction>
AggregationResult aggregate(const std::vector<Prediction>& events, const PredictionSettings& settings,
                            const std::string& generated_at,
                            const std::string& app_version, const ApprovedMultipliers& multipliers,
                            const ApprovedSeasonalDemands& seasonal_demands) {
  const Date first_day = settings.period_start;
  const Date last_day = settings.period_end;
  std::map<std::string, DrugDemandAggregate, std::less<>> aggregates;
  std::uint64_t excluded = 0;
  for (const auto& p : events) {
    // The window and period bounds are inclusive. Only windows lying wholly before or after the
    // period are counted as excluded.
    if (p.window_end < first_day || p.window_start > last_day) {
      ++excluded;
      continue;
    }
    const InventoryEvent& e = event_of(p);
    // Every drug line without a code forms a row of its own.
    std::string key =
        e.drug_code.empty() ? "__missing_drug_code__" + std::to_string(aggregates.size() + 1) : e.drug_code.str();
    // The first event of a drug sets its code, name and unit. Later events of the same drug do not
    // overwrite them.
    auto [it, created] = aggregates.try_emplace(std::move(key));
    if (created) {
      it->second.drug_code = e.drug_code;
      it->second.drug_name = e.drug_name;
      it->second.unit = e.unit;
    }
    add_event(it->second, p, first_day, last_day);
  }

  for (const auto& [code, entry] : seasonal_demands) {
    // The negated comparison also skips a NaN quantity, as well as zero and negative quantities
    // and blank codes.
    if (!(entry.seasonal_demand_quantity > 0.0) || is_blank(code)) continue;
    // Drugs with events keep their aggregate. A drug with only seasonal demand gets an empty
    // aggregate, and build_row then treats it as seasonal-only.
    auto [it, created] = aggregates.try_emplace(code);
    if (created) {
      it->second.drug_code = entry.drug_code;
      it->second.drug_name = entry.drug_name;
      it->second.unit = entry.unit;
    }
    // Fills in a name or unit the events left empty, without replacing ones they set.
    if (it->second.drug_name.empty()) it->second.drug_name = entry.drug_name;
    if (it->second.unit.empty()) it->second.unit = entry.unit;
  }

  AggregationResult result;
  const ClosedDayCalendar& calendar = settings.closed_days;
  result.rows.reserve(aggregates.size());
  for (const auto& [key, aggregate] : aggregates) {
    result.rows.push_back(build_row(aggregate, settings.safety_factors, calendar, generated_at, app_version, multipliers,
                                    seasonal_demands, result.seasonal_correction_applied_count));
  }
  sort_prediction_rows(result.rows);
  // All excluded events are reported as one warning, carrying their count.
  if (excluded > 0) {
    result.warnings.emplace_back(InventoryWarningCode::inventory_outside_prediction_period,
                                 "発注対象期間の予測ウィンドウに入らない候補を集計から除外しました。", std::nullopt,
                                 excluded);
  }
  return result;
}

}  // namespace

// Thin entry over the shared template for events held by value.
AggregationResult aggregate_predictions(const std::vector<PredictedEvent>& events,
                                        const PredictionSettings& settings,
                                        const std::string& generated_at, const std::string& app_version,
                                        const ApprovedMultipliers& multipliers,
                                        const ApprovedSeasonalDemands& seasonal_demands) {
  return aggregate(events, settings, generated_at, app_version, multipliers, seasonal_demands);
}

// Thin entry over the shared template for predictions that point at their events.
AggregationResult aggregate_predictions(const std::vector<EventPrediction>& events,
                                        const PredictionSettings& settings,
                                        const std::string& generated_at, const std::string& app_version,
                                        const ApprovedMultipliers& multipliers,
                                        const ApprovedSeasonalDemands& seasonal_demands) {
  return aggregate(events, settings, generated_at, app_version, multipliers, seasonal_demands);
}

}  // namespace tavrel
