/*
 * Checks an inventory prediction request and turns it into the settings the prediction uses, or
 * into a refusal that carries the one error and the summary fields. The dates are trimmed and
 * parsed first. The checks then run in a fixed order: the period, then both visit windows, then
 * the history months, and the first failure returns. On success the switches and safety factors
 * are copied, and a closed-day calendar is built for the checked period only.
 */
#include "prediction/prediction_settings.hpp"

#include "platform/text.hpp"

namespace tavrel {

namespace {

constexpr const char* kWindowMessage = "予測ウィンドウの前倒し日数・遅れ日数は0〜30日で指定してください。";
constexpr const char* kHistoryMonthsMessage = "履歴月数は1、3、6のいずれかで指定してください。";

// Takes the period texts separately because callers choose them: the raw request texts when the
// period itself fails, and the reformatted parsed dates for later faults.
PredictionRefusal refusal(const InventoryPredictionRequest& request, ErrorCode code, const char* message,
                          std::string start_text, std::string end_text) {
  PredictionRefusal out{Error(code, message)};
  out.input_file_count = request.file_paths.size();
  out.period_start_text = std::move(start_text);
  out.period_end_text = std::move(end_text);
  out.window = VisitWindow{request.early_window_days, request.late_window_days};
  out.history_months = request.history_months;
  return out;
}

}  // namespace

std::expected<PredictionSettings, PredictionRefusal> prediction_settings(const InventoryPredictionRequest& request) {
  const auto start = parse_date(trim_unicode(request.prediction_start_date));
  const auto end = parse_date(trim_unicode(request.prediction_end_date));
  // An end equal to the start passes and gives a one-day period. Only an end strictly before the
  // start is refused.
  if (!start || !end || *end < *start) {
    // The untrimmed request texts are shown, since at least one date may not have parsed.
    return std::unexpected(refusal(request, ErrorCode::invalid_prediction_period, kPredictionPeriodMessage,
                                   request.prediction_start_date, request.prediction_end_date));
  }
  // Both bounds are inclusive, so 30 passes and 31 fails. A window fault reuses the period's error
  // code and differs only in its message.
  if (request.early_window_days > 30 || request.late_window_days > 30) {
    return std::unexpected(refusal(request, ErrorCode::invalid_prediction_period, kWindowMessage,
                                   format_date(*start), format_date(*end)));
  }
  if (request.history_months != 1 && request.history_months != 3 && request.history_months != 6) {
    return std::unexpected(refusal(request, ErrorCode::invalid_history_months, kHistoryMonthsMessage,
                                   format_date(*start), format_date(*end)));
  }
  PredictionSettings s;
  s.period_start = *start;
  s.period_end = *end;
  s.window = VisitWindow{request.early_window_days, request.late_window_days};
  s.history_months = request.history_months;
  // The calendar spans only start to end, so it must be built after the period check has
  // succeeded.
  s.closed_days = closed_day_calendar(request.business_day_adjustment, request.business_days, *start, *end);
  s.safety_factors = request.safety_factors;
  s.include_acute = request.include_acute;
  s.include_prn = request.include_prn;
  s.include_topical_only = request.include_topical_only;
  s.use_visit_cycle_learning = request.use_visit_cycle_learning;
  return s;
}

}  // namespace tavrel
