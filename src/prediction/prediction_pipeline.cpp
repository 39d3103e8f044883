/*
 * Turns checked settings, saved events and a fresh extraction into one prediction answer and its
 * processed events. `build_prediction_response` first copies in the extraction's warnings, errors
 * and counts, then normalizes the fresh events' identities. It picks the history range with
 * `choose_history`, which for a one-month history may fall back to the latest month the data
 * holds, and lets visit-cycle learning see every event. It joins the kept saved rows and all fresh
 * events into one vector and hands it, with the kept positions, to `finish_run`. `finish_run`
 * keys, de-duplicates, annotates, predicts and aggregates the kept events, then fills the summary.
 * The stored-extraction entry points reuse the extractor but skip every later step.
 */
#include "prediction/prediction_pipeline.hpp"

#include <algorithm>

#include "prediction/demand_aggregator.hpp"
#include "prediction/episode.hpp"
#include "claims/event_deduplication.hpp"
#include "claims/extractor.hpp"
#include "prediction/prediction_stage_times.hpp"
#include "prediction/recent_usage.hpp"
#include "prediction/refill_predictor.hpp"
#include "prediction/stored_event_columns.hpp"
#include "prediction/visit_cycle.hpp"
#include "platform/clock.hpp"
#include "platform/text.hpp"

namespace tavrel {

namespace {

using std::chrono::months;
using std::chrono::year_month;
using std::chrono::year_month_day_last;

// The whole calendar month holding `month`; for example, 2024-02-10 gives 2024-02-01 to
// 2024-02-29.
HistoryRange month_range(Date month) {
  const year_month ym{month.year(), month.month()};
  return HistoryRange{ym / std::chrono::day{1}, Date{ym / std::chrono::last}};
}

// Rearranges `events` in place so that it holds exactly the events at
// `positions` (distinct), in that order; no event is copied.
void keep_in_order(std::vector<InventoryEvent>& events, const std::vector<std::size_t>& positions) {
  // Marks the events that are not at any position; because positions are distinct, each slot gets
  // at most one target.
  constexpr std::size_t kDropped = static_cast<std::size_t>(-1);
  std::vector<std::size_t> destination(events.size(), kDropped);
  for (std::size_t k = 0; k < positions.size(); ++k) destination[positions[k]] = k;
  // Follows permutation cycles. For example, positions {2,0} over e0,e1,e2 give destination
  // [1,-,0]. At i=0 one swap yields e1,e0,e2 with slot 0 now dropped; at i=2 a swap yields
  // e2,e0,e1. The erase then leaves e2,e0.
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Each swap puts one kept event in its final place.
    while (destination[i] != kDropped && destination[i] != i) {
      const std::size_t to = destination[i];
      std::swap(events[i], events[to]);
      std::swap(destination[i], destination[to]);
    }
  }
  // After the loop the first `positions.size()` slots hold the kept events in order and the rest
  // hold only dropped ones.
  events.erase(events.begin() + static_cast<std::ptrdiff_t>(positions.size()), events.end());
}

void add_warning(std::vector<InventoryWarning>& warnings, InventoryWarningCode code, std::string message,
                 std::uint64_t count) {
  // These warnings carry no per-item detail, only a count.
  warnings.push_back(InventoryWarning{code, std::move(message), std::nullopt, count});
}

}  // namespace

// For example, a period of 2024-04-10 to 2024-06-20 with three months gives 2024-01-01 to
// 2024-05-31. A period inside April with one month gives the whole of March.
HistoryRange history_range_for(Date period_start, Date period_end, unsigned history_months) {
  const year_month start_month{period_start.year(), period_start.month()};
  const year_month end_month{period_end.year(), period_end.month()};
  const year_month first = start_month - months{history_months};
  const year_month last = end_month - months{1};
  return HistoryRange{first / std::chrono::day{1}, Date{last / std::chrono::last}};
}

namespace {

// With a fallback, one warning names the months asked for and the range used, with the kept count.
// A second warning follows only if something was excluded. Without a fallback there is at most the
// exclusion warning, and no warning at all when nothing was excluded.
void add_history_range_warnings(std::vector<InventoryWarning>& warnings, unsigned history_months,
                                const HistoryRange* fallback, std::uint64_t kept_count, std::uint64_t excluded_count) {
  if (fallback) {
    add_warning(warnings, InventoryWarningCode::inventory_outside_history_range,
                "指定した発注対象期間の直前" + std::to_string(history_months) +
                    "か月に該当する候補がなかったため、入力データ内の最新履歴期間（" +
                    format_date(fallback->first_day) + "〜" + format_date(fallback->last_day) + "）を使いました。",
                kept_count);
    if (excluded_count > 0) {
      add_warning(warnings, InventoryWarningCode::inventory_outside_history_range,
                  "入力データ内の最新履歴期間の範囲外の医薬品候補を集計から除外しました。", excluded_count);
    }
  } else if (excluded_count > 0) {
    add_warning(warnings, InventoryWarningCode::inventory_outside_history_range,
                "履歴対象期間の範囲外の医薬品候補を集計から除外しました。", excluded_count);
  }
}

// From the events of the history range (`history` at `kept`, every stored one
// with its drug texts) to the answer.
void finish_run(PredictionRun& run, std::vector<InventoryEvent> history, std::vector<std::size_t> kept,
                VisitCycleLearning learning, const PredictionSettings& settings, const PredictionInputs& inputs,
                const std::string& generated_at) {
  const Date start = settings.period_start;
  const Date end = settings.period_end;
  auto& response = run.response;
  auto& summary = response.summary;
  auto& warnings = response.warnings;
  auto& errors = response.errors;
  // Content keys are assigned only at the kept positions, before de-duplication chooses among
  // them.
  assign_storage_content_keys(history, kept, inputs.secret_key);
  // `deduplicated_positions` chooses among the kept positions and adds its own warnings.
  // `keep_in_order` then shrinks `history` to exactly those events, so every later step sees only
  // de-duplicated events of the range.
  keep_in_order(history, deduplicated_positions(history, kept, warnings));
  // The kept positions index the old order, which the rearrangement has changed; they are cleared
  // so they cannot be reused.
  kept = {};
  annotate_episode_flags(history);
  apply_recent_topical_usage(history, start, end);

  HeldEventPredictions prediction = predict_held_events_with_cycle(
      history, settings, settings.use_visit_cycle_learning ? &learning.cycles_by_episode : nullptr);
  learning.cycles_by_episode = {};
  warnings.insert(warnings.end(), prediction.warnings.begin(), prediction.warnings.end());

  AggregationResult aggregation =
      aggregate_predictions(prediction.predicted_events, settings, generated_at, std::string(inputs.app_version),
                            inputs.approved_multipliers, inputs.approved_seasonal_demands);
  warnings.insert(warnings.end(), aggregation.warnings.begin(), aggregation.warnings.end());
  response.rows = std::move(aggregation.rows);

  // Success depends only on errors, which here are the extraction's; warnings never make a run
  // fail.
  response.success = errors.empty();
  summary.input_file_count = inputs.input_file_count;
  summary.predicted_event_count = prediction.predicted_events.size();
  summary.exported_drug_count = response.rows.size();
  // Counted after the prediction's and the aggregation's warnings are appended, so it covers all
  // of them.
  summary.warning_count = warnings.size();
  summary.error_count = errors.size();
  summary.prediction_start_date = format_date(start);
  summary.prediction_end_date = format_date(end);
  summary.early_window_days = settings.window.early_days;
  summary.late_window_days = settings.window.late_days;
  summary.history_months = settings.history_months;
  summary.cycle_learning_applied_count = prediction.cycle_applied_count;
  summary.cycle_learning_fallback_count = prediction.cycle_fallback_count;
  // With learning off, the suggested windows stay empty.
  if (settings.use_visit_cycle_learning) {
    summary.suggested_early_window_days = learning.suggested_early_window_days;
    summary.suggested_late_window_days = learning.suggested_late_window_days;
  }
  summary.seasonal_correction_applied_count = aggregation.seasonal_correction_applied_count;
  // What the annotation and the prediction set on the events is not part of
  // their stored form.
  run.processed_events = ProcessedEvents(std::move(history));
}

// Which saved rows and fresh events the history range keeps, and how many
// it leaves out. With one history month and nothing in range: the latest
// month the rows and the fresh events hold, when that keeps something.
struct HistoryChoice {
  // Indexes of the saved rows kept, in row order.
  std::vector<std::size_t> rows;
  HistoryRangePositions fresh;
  // The total left out, saved rows and fresh events together.
  std::uint64_t excluded = 0;
  // Set only when the latest-month fallback replaced the asked-for range.
  std::optional<HistoryRange> fallback;
};

HistoryChoice choose_history(const SavedEvents& saved, const std::vector<InventoryEvent>& fresh,
                             const PredictionSettings& settings) {
  // A saved row with no history day is always kept; the other rows are kept when their day falls
  // inclusively between the stored day numbers of the range's ends.
  auto choose = [&](const HistoryRange& range) {
    HistoryChoice choice;
    const std::int32_t first = stored_day_number(range.first_day);
    const std::int32_t last = stored_day_number(range.last_day);
    for (std::size_t row = 0; row < saved.size(); ++row) {
      const std::int32_t day = saved.history_day(row);
      if (day != StoredEventColumns::kNoDay && (day < first || day > last)) {
        ++choice.excluded;
      } else {
        choice.rows.push_back(row);
      }
    }
    choice.fresh = history_range_positions(fresh, range.first_day, range.last_day);
    choice.excluded += choice.fresh.excluded_count;
    return choice;
  };
  const HistoryRange range = history_range_for(settings.period_start, settings.period_end, settings.history_months);
  HistoryChoice choice = choose(range);
  // The fallback is tried only for a one-month history whose range kept nothing, and only when
  // there is at least one event; otherwise the first choice stands.
  if (settings.history_months != 1 || !choice.rows.empty() || !choice.fresh.positions.empty() ||
      saved.size() + fresh.size() == 0) {
    return choice;
  }
  // The latest month start among the saved rows' days and the fresh events' history dates; undated
  // entries are ignored.
  std::optional<Date> latest;
  auto see = [&](std::optional<Date> date) {
    if (!date) return;
    const Date start = month_start(*date);
    if (!latest || start > *latest) latest = start;
  };
  for (std::size_t row = 0; row < saved.size(); ++row) {
    const std::int32_t day = saved.history_day(row);
    // A stored day is a count of days since the `sys_days` epoch.
    if (day != StoredEventColumns::kNoDay) see(Date{std::chrono::sys_days{std::chrono::days{day}}});
  }
  for (const auto& e : fresh) see(event_history_date(e));
  // With nothing dated, or with the latest month being the range already tried, the first choice
  // and its exclusions stand.
  if (!latest || month_range(*latest) == range) return choice;
  HistoryChoice latest_month = choose(month_range(*latest));
  // If the latest month keeps nothing either, the first choice is returned, so no fallback warning
  // appears.
  if (latest_month.rows.empty() && latest_month.fresh.positions.empty()) return choice;
  // For example, a period in April 2024 with one month tries March; if the latest dated event
  // falls in January, January is used and the warning names it.
  latest_month.fallback = month_range(*latest);
  return latest_month;
}

}  // namespace

// The steps of one run: the extraction's findings first, then the history
// range over the saved rows and the fresh events, the learning over all of
// them, and the rows and events of the range taken whole to be
// de-duplicated and predicted.
PredictionRun build_prediction_response(const PredictionSettings& settings, const PredictionInputs& inputs,
                                        SavedEvents saved, ExtractionResult extraction) {
  PredictionRun run;
  auto& response = run.response;
  auto& summary = response.summary;
  auto& warnings = response.warnings;
  auto& errors = response.errors;
  // One timestamp for the whole run, which aggregation stamps on its rows.
  const std::string generated_at = now_rfc3339();

  // With no files selected, a missing master raises no warning.
  if (!inputs.has_drug_master && inputs.input_file_count > 0) {
    warnings.emplace_back(InventoryWarningCode::drug_master_not_configured,
                          "医薬品マスターが未設定のため、薬剤名と単位は空欄で表示します。", std::nullopt, std::nullopt);
  }
  warnings.insert(warnings.end(), extraction.warnings.begin(), extraction.warnings.end());
  errors.insert(errors.end(), extraction.errors.begin(), extraction.errors.end());
  summary.processed_file_count = extraction.processed_file_count;
  summary.total_record_count = extraction.line_count;
  // The saved rows first, fresh events last, so that the fresh reading wins
  // every de-duplication. Content keys are made later, only for the events
  // of the history range: elsewhere no answer depends on them.
  normalize_extracted_event_identities(extraction.events, inputs.secret_key);
  std::vector<InventoryEvent> fresh = std::move(extraction.events);
  // Counts saved rows too, before any range filtering or de-duplication.
  summary.extracted_event_count = saved.size() + fresh.size();

  HistoryChoice history_choice = choose_history(saved, fresh, settings);
  // The kept count is taken before de-duplication, so it may exceed what is finally predicted.
  add_history_range_warnings(warnings, settings.history_months,
                             history_choice.fallback ? &*history_choice.fallback : nullptr,
                             history_choice.rows.size() + history_choice.fresh.positions.size(), history_choice.excluded);

  // The learning sees every row and every fresh event, inside the history
  // range or not.
  VisitCycleLearning learning;
  if (settings.use_visit_cycle_learning) learning = saved.learn_visit_cycles(fresh, history_choice.rows);

  // The kept rows whole, in row order, then every fresh event.
  const std::size_t row_count = history_choice.rows.size();
  // The kept rows are moved out of `saved` in row order.
  std::vector<InventoryEvent> history = saved.take_events(history_choice.rows);
  history_choice.rows = {};
  // Indexes the joined vector: saved rows at 0 to row_count-1, and fresh event i at row_count+i.
  // For example, two rows with fresh positions {0,3} give kept {0,1,2,5}.
  std::vector<std::size_t> kept(row_count);
  for (std::size_t k = 0; k < row_count; ++k) kept[k] = k;
  for (std::size_t i : history_choice.fresh.positions) kept.push_back(row_count + i);
  history.reserve(row_count + fresh.size());
  // Every fresh event is appended, even those out of range; `kept` decides which ones survive
  // `keep_in_order`.
  std::move(fresh.begin(), fresh.end(), std::back_inserter(history));
  fresh = {};
  finish_run(run, std::move(history), std::move(kept), std::move(learning), settings, inputs, generated_at);
  return run;
}

// Echoes the request's dates as text, its windows and its history months, so a refused answer
// shows what was asked; its one error matches `error_count`, and every other count stays zero.
PredictionRun refused_prediction(const PredictionRefusal& refusal) {
  PredictionRun run;
  auto& r = run.response;
  r.success = false;
  r.errors.push_back(refusal.error);
  auto& s = r.summary;
  s.input_file_count = refusal.input_file_count;
  s.error_count = 1;
  s.prediction_start_date = refusal.period_start_text;
  s.prediction_end_date = refusal.period_end_text;
  s.early_window_days = refusal.window.early_days;
  s.late_window_days = refusal.window.late_days;
  s.history_months = refusal.history_months;
  return run;
}

namespace {

StoredEventExtraction stored_extraction(ExtractionResult extraction, std::span<const std::uint8_t> secret_key) {
  // Normalizes for storage every extracted event, with no range filter and no de-duplication.
  normalize_extracted_events_for_storage(extraction.events, secret_key);
  StoredEventExtraction out;
  out.events = stored_events_from(extraction.events);
  out.warnings = std::move(extraction.warnings);
  out.errors = std::move(extraction.errors);
  out.processed_file_count = extraction.processed_file_count;
  out.total_record_count = extraction.line_count;
  return out;
}

}  // namespace

StoredEventExtraction extract_stored_inventory_events(const std::vector<std::string>& paths,
                                                      const std::optional<DrugMaster>& drug_master,
                                                      std::span<const std::uint8_t> secret_key) {
  return stored_extraction(extract_events(paths, drug_master, secret_key), secret_key);
}

StoredEventExtraction extract_stored_inventory_events(std::span<const ClaimsText* const> files,
                                                      const std::optional<DrugMaster>& drug_master,
                                                      std::span<const std::uint8_t> secret_key) {
  return stored_extraction(extract_events(files, drug_master, secret_key), secret_key);
}

}  // namespace tavrel
