// A prediction's conditions once its request has been checked: the ordering
// period as dates, the visit window, the history, the closed days of the
// period, the safety factors and the switches. The command checks the
// request once and hands these inward; no step reads the request's texts
// again.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "prediction/prediction_records.hpp"
#include "prediction/stock_calculator.hpp"
#include "platform/dates.hpp"

namespace tavrel {

struct VisitWindow {
  std::uint8_t early_days = 0;
  std::uint8_t late_days = 0;
};

struct PredictionSettings {
  Date period_start;
  Date period_end;
  VisitWindow window;
  std::uint8_t history_months = 1;  // 1, 3 or 6
  ClosedDayCalendar closed_days;    // of the period
  SafetyFactors safety_factors;
  bool include_acute = false;
  bool include_prn = false;
  bool include_topical_only = false;
  bool use_visit_cycle_learning = true;
};

// A request that does not check: its one error and what the answer's
// summary shows of it (the period as entered while the period is the fault,
// else as read).
struct PredictionRefusal {
  Error error;
  std::uint64_t input_file_count = 0;
  std::string period_start_text;
  std::string period_end_text;
  VisitWindow window;
  std::uint8_t history_months = 0;
};

// The refusal of a period whose dates do not read, or that ends before it
// starts.
inline constexpr const char* kPredictionPeriodMessage =
    "発注対象期間はYYYY-MM-DD形式で、終了日が開始日以降になるよう指定してください。";

// The first failure wins: the period, then the windows, then the history.
std::expected<PredictionSettings, PredictionRefusal> prediction_settings(const InventoryPredictionRequest& request);

}  // namespace tavrel
