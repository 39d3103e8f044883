// Every usable dispensing event of the history range becomes a predicted
// next visit: the expected day and a window around it, a confidence score,
// the quantity the next visit is expected to take, a reason, an optional
// warning and the basis of the drug's minimum stock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/inventory_errors.hpp"
#include "claims/inventory_event.hpp"
#include "prediction/prediction_records.hpp"
#include "prediction/prediction_settings.hpp"
#include "prediction/visit_cycle.hpp"

namespace tavrel {

struct PredictedEvent {
  InventoryEvent event;
  std::optional<std::int64_t> inherited_days_supply;
  // Both point at fixed texts of the refill prediction; they never own text.
  std::string_view reason;
  std::optional<std::string_view> warning_text;
  double score = 0.0;
  double demand_quantity = 0.0;
  double recent_usage_buffer = 0.0;
  Date predicted_visit_date;
  Date window_start;
  Date window_end;
  MinimumStockBasis stock_basis = MinimumStockBasis::regular_episode_inheritance;
};

// The same prediction of an event the caller keeps: the event is not copied.
struct EventPrediction {
  const InventoryEvent* event = nullptr;
  std::optional<std::int64_t> inherited_days_supply;
  std::string_view reason;
  std::optional<std::string_view> warning_text;
  double score = 0.0;
  double demand_quantity = 0.0;
  double recent_usage_buffer = 0.0;
  Date predicted_visit_date;
  Date window_start;
  Date window_end;
  MinimumStockBasis stock_basis = MinimumStockBasis::regular_episode_inheritance;
};

struct RefillPrediction {
  std::vector<PredictedEvent> predicted_events;  // in input order
  std::vector<InventoryWarning> warnings;        // at most one per kind of skipped event
  std::uint64_t cycle_applied_count = 0;
  std::uint64_t cycle_fallback_count = 0;
};

// Predicts the annotated events. The learned cycles are used only when given
// and the settings' visit-cycle learning is on. An event whose expected day
// or window would leave the calendar is skipped like one without a days
// supply.
RefillPrediction predict_events_with_cycle(const std::vector<InventoryEvent>& events,
                                           const PredictionSettings& settings,
                                           const LearnedCyclesByEpisode* learned_cycles);
// The same, moving each event into its prediction instead of copying it.
RefillPrediction predict_events_with_cycle(std::vector<InventoryEvent>&& events,
                                           const PredictionSettings& settings,
                                           const LearnedCyclesByEpisode* learned_cycles);

struct HeldEventPredictions {
  std::vector<EventPrediction> predicted_events;  // in input order, pointing into the events
  std::vector<InventoryWarning> warnings;
  std::uint64_t cycle_applied_count = 0;
  std::uint64_t cycle_fallback_count = 0;
};
// The same, leaving the events where they are: the predictions point at them.
HeldEventPredictions predict_held_events_with_cycle(const std::vector<InventoryEvent>& events,
                                                    const PredictionSettings& settings,
                                                    const LearnedCyclesByEpisode* learned_cycles);

// The confidence score of an event with days basis `days`, before any
// exclusion: the start value by days, the class and episode steps in a fixed
// order, bounded to 0..1.
double refill_score(const InventoryEvent& event, std::int64_t days);

}  // namespace tavrel
