#include "prediction/prediction_pipeline.hpp"

#include <algorithm>
#include <variant>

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

std::int32_t day_number_of(Date date) {
  return static_cast<std::int32_t>(std::chrono::sys_days(date).time_since_epoch().count());
}

HistoryRange month_range(Date month) {
  const year_month ym{month.year(), month.month()};
  return HistoryRange{ym / std::chrono::day{1}, Date{ym / std::chrono::last}};
}

// With one history month and nothing in range: the latest month the data
// holds. None when no event has a history date, that month is the range
// already tried, or it keeps nothing either.
struct Fallback {
  HistoryRange range;
  HistoryRangePositions kept;
};

std::optional<Fallback> latest_month_fallback(const std::vector<InventoryEvent>& events, const HistoryRange& tried) {
  std::optional<Date> latest;
  for (const auto& e : events) {
    if (auto date = event_history_date(e)) {
      const Date start = month_start(*date);
      if (!latest || start > *latest) latest = start;
    }
  }
  if (!latest) return std::nullopt;
  const HistoryRange range = month_range(*latest);
  if (range == tried) return std::nullopt;
  auto kept = history_range_positions(events, range.first_day, range.last_day);
  if (kept.positions.empty()) return std::nullopt;
  return Fallback{range, std::move(kept)};
}

// Rearranges `events` in place so that it holds exactly the events at
// `positions` (distinct), in that order; no event is copied.
void keep_in_order(std::vector<InventoryEvent>& events, const std::vector<std::size_t>& positions) {
  constexpr std::size_t kDropped = static_cast<std::size_t>(-1);
  std::vector<std::size_t> destination(events.size(), kDropped);
  for (std::size_t k = 0; k < positions.size(); ++k) destination[positions[k]] = k;
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Each swap puts one kept event in its final place.
    while (destination[i] != kDropped && destination[i] != i) {
      const std::size_t to = destination[i];
      std::swap(events[i], events[to]);
      std::swap(destination[i], destination[to]);
    }
  }
  events.erase(events.begin() + static_cast<std::ptrdiff_t>(positions.size()), events.end());
}

void add_warning(std::vector<InventoryWarning>& warnings, InventoryWarningCode code, std::string message,
                 std::uint64_t count) {
  warnings.push_back(InventoryWarning{code, std::move(message), std::nullopt, count});
}

}  // namespace

HistoryRange history_range_for(Date period_start, Date period_end, unsigned history_months) {
  const year_month start_month{period_start.year(), period_start.month()};
  const year_month end_month{period_end.year(), period_end.month()};
  const year_month first = start_month - months{history_months};
  const year_month last = end_month - months{1};
  return HistoryRange{first / std::chrono::day{1}, Date{last / std::chrono::last}};
}

namespace {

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
  assign_storage_content_keys(history, kept, inputs.secret_key);
  keep_in_order(history, deduplicated_positions(history, kept, warnings));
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

  response.success = errors.empty();
  summary.input_file_count = inputs.input_file_count;
  summary.predicted_event_count = prediction.predicted_events.size();
  summary.exported_drug_count = response.rows.size();
  summary.warning_count = warnings.size();
  summary.error_count = errors.size();
  summary.prediction_start_date = format_date(start);
  summary.prediction_end_date = format_date(end);
  summary.early_window_days = settings.window.early_days;
  summary.late_window_days = settings.window.late_days;
  summary.history_months = settings.history_months;
  summary.cycle_learning_applied_count = prediction.cycle_applied_count;
  summary.cycle_learning_fallback_count = prediction.cycle_fallback_count;
  if (settings.use_visit_cycle_learning) {
    summary.suggested_early_window_days = learning.suggested_early_window_days;
    summary.suggested_late_window_days = learning.suggested_late_window_days;
  }
  summary.seasonal_correction_applied_count = aggregation.seasonal_correction_applied_count;
  // What the annotation and the prediction set on the events is not part of
  // their stored form.
  run.processed_events = ProcessedEvents(std::move(history));
}

// The run over stored events where they lie.
PredictionRun run_over_events(const PredictionSettings& settings, const PredictionInputs& inputs,
                              std::span<const StoredInventoryEvent* const> stored_events,
                              ExtractionResult extraction) {
  PredictionRun run;
  auto& response = run.response;
  auto& summary = response.summary;
  auto& warnings = response.warnings;
  auto& errors = response.errors;

  const HistoryRange range = history_range_for(settings.period_start, settings.period_end, settings.history_months);
  const std::string generated_at = now_rfc3339();

  if (!inputs.has_drug_master && inputs.input_file_count > 0) {
    warnings.emplace_back(InventoryWarningCode::drug_master_not_configured,
                          "医薬品マスターが未設定のため、薬剤名と単位は空欄で表示します。", std::nullopt, std::nullopt);
  }

  warnings.insert(warnings.end(), extraction.warnings.begin(), extraction.warnings.end());
  errors.insert(errors.end(), extraction.errors.begin(), extraction.errors.end());
  summary.processed_file_count = extraction.processed_file_count;
  summary.total_record_count = extraction.line_count;

  // Stored events first, fresh ones last, so that the fresh reading wins
  // every de-duplication. Content keys are made later, only for the events
  // of the history range: elsewhere no answer depends on them.
  normalize_extracted_event_identities(extraction.events, inputs.secret_key);
  std::vector<InventoryEvent> events;
  if (stored_events.empty()) {
    events = std::move(extraction.events);
  } else {
    events.reserve(stored_events.size() + extraction.events.size());
    // The drug texts of stored events come later, for those of the history
    // range only: the learning and the choice of the range read none.
    for (const StoredInventoryEvent* stored : stored_events) events.push_back(event_without_drug_texts(*stored));
    std::move(extraction.events.begin(), extraction.events.end(), std::back_inserter(events));
  }
  extraction.events = {};
  summary.extracted_event_count = events.size();

  // The learning sees every event, inside the history range or not; here
  // they are all held as events, none as columns.
  VisitCycleLearning learning;
  if (settings.use_visit_cycle_learning) learning = learn_visit_cycles(StoredEventColumns{}, events);

  HistoryRangePositions kept = history_range_positions(events, range.first_day, range.last_day);
  std::optional<Fallback> fallback;
  if (settings.history_months == 1 && kept.positions.empty() && !events.empty()) {
    fallback = latest_month_fallback(events, range);
  }
  if (fallback) kept = std::move(fallback->kept);
  add_history_range_warnings(warnings, settings.history_months, fallback ? &fallback->range : nullptr, kept.positions.size(),
                             kept.excluded_count);

  // From here on the events are the de-duplicated ones of the history range,
  // in identity-key order, moved out of the full list.
  std::vector<InventoryEvent> history = std::move(events);
  for (std::size_t i : kept.positions) {
    if (i < stored_events.size()) add_drug_texts(history[i], *stored_events[i]);
  }
  finish_run(run, std::move(history), std::move(kept.positions), std::move(learning), settings, inputs, generated_at);
  return run;
}

// The run over stored events held as columns: the
// same steps as run_over_events, each over the rows as over the stored events
// they stand for; only the rows the history range keeps are taken whole.
PredictionRun run_over_columns(const PredictionSettings& settings, const PredictionInputs& inputs,
                               const StoredEventColumns& columns, const StoredRowEvent& row_event,
                               ExtractionResult extraction) {
  PredictionRun run;
  auto& response = run.response;
  auto& summary = response.summary;
  auto& warnings = response.warnings;
  auto& errors = response.errors;

  const HistoryRange range = history_range_for(settings.period_start, settings.period_end, settings.history_months);
  const std::string generated_at = now_rfc3339();
  if (!inputs.has_drug_master && inputs.input_file_count > 0) {
    warnings.emplace_back(InventoryWarningCode::drug_master_not_configured,
                          "医薬品マスターが未設定のため、薬剤名と単位は空欄で表示します。", std::nullopt, std::nullopt);
  }
  warnings.insert(warnings.end(), extraction.warnings.begin(), extraction.warnings.end());
  errors.insert(errors.end(), extraction.errors.begin(), extraction.errors.end());
  summary.processed_file_count = extraction.processed_file_count;
  summary.total_record_count = extraction.line_count;
  normalize_extracted_event_identities(extraction.events, inputs.secret_key);
  std::vector<InventoryEvent> fresh = std::move(extraction.events);
  summary.extracted_event_count = columns.size() + fresh.size();

  // The history range over every row and every fresh event.
  auto stored_in = [&](const HistoryRange& r, std::vector<std::size_t>& rows) {
    const std::int32_t first = day_number_of(r.first_day);
    const std::int32_t last = day_number_of(r.last_day);
    std::uint64_t excluded = 0;
    for (std::size_t row = 0; row < columns.size(); ++row) {
      const std::int32_t day = columns.history_day[row];
      if (day != StoredEventColumns::kNoDay && (day < first || day > last)) {
        ++excluded;
      } else {
        rows.push_back(row);
      }
    }
    return excluded;
  };
  std::vector<std::size_t> rows;
  std::uint64_t excluded = stored_in(range, rows);
  HistoryRangePositions fresh_kept = history_range_positions(fresh, range.first_day, range.last_day);
  excluded += fresh_kept.excluded_count;
  std::optional<HistoryRange> fallback;
  if (settings.history_months == 1 && rows.empty() && fresh_kept.positions.empty() &&
      columns.size() + fresh.size() > 0) {
    std::optional<Date> latest;
    for (std::int32_t day : columns.history_day) {
      if (day == StoredEventColumns::kNoDay) continue;
      const Date start = month_start(Date{std::chrono::sys_days{std::chrono::days{day}}});
      if (!latest || start > *latest) latest = start;
    }
    for (const auto& e : fresh) {
      if (auto date = event_history_date(e)) {
        const Date start = month_start(*date);
        if (!latest || start > *latest) latest = start;
      }
    }
    if (latest && month_range(*latest) != range) {
      const HistoryRange tried = month_range(*latest);
      std::vector<std::size_t> fallback_rows;
      std::uint64_t fallback_excluded = stored_in(tried, fallback_rows);
      HistoryRangePositions fallback_fresh = history_range_positions(fresh, tried.first_day, tried.last_day);
      if (!fallback_rows.empty() || !fallback_fresh.positions.empty()) {
        fallback = tried;
        rows = std::move(fallback_rows);
        fresh_kept = std::move(fallback_fresh);
        excluded = fallback_excluded + fresh_kept.excluded_count;
      }
    }
  }
  add_history_range_warnings(warnings, settings.history_months, fallback ? &*fallback : nullptr,
                             rows.size() + fresh_kept.positions.size(), excluded);

  // The learning sees every row; only the episodes of the history (its
  // rows' and the fresh events') are looked up in it.
  VisitCycleLearning learning;
  if (settings.use_visit_cycle_learning) {
    std::vector<bool> asked(columns.episode_keys.size(), false);
    for (std::size_t row : rows) asked[columns.episode[row]] = true;
    learning = learn_visit_cycles(columns, fresh, &asked);
  }

  // The kept rows whole, in row order, then every fresh event.
  std::vector<InventoryEvent> history;
  history.reserve(rows.size() + fresh.size());
  for (std::size_t row : rows) history.push_back(row_event(row).to_event());
  std::vector<std::size_t> kept(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) kept[k] = k;
  for (std::size_t i : fresh_kept.positions) kept.push_back(rows.size() + i);
  std::move(fresh.begin(), fresh.end(), std::back_inserter(history));
  fresh = {};
  finish_run(run, std::move(history), std::move(kept), std::move(learning), settings, inputs, generated_at);
  return run;
}

}  // namespace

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

PredictionRun build_prediction_response(const PredictionSettings& settings, const PredictionInputs& inputs,
                                        const SavedEvents& saved, ExtractionResult extraction) {
  if (const auto* rows = std::get_if<StoredEventRows>(&saved)) {
    return run_over_columns(settings, inputs, rows->columns, rows->row_event, std::move(extraction));
  }
  return run_over_events(settings, inputs, std::get<std::span<const StoredInventoryEvent* const>>(saved),
                         std::move(extraction));
}

namespace {

StoredEventExtraction stored_extraction(ExtractionResult extraction, std::span<const std::uint8_t> secret_key) {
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
