// Where a weekly update spends its time, for the benchmarks. Nothing is
// recorded unless a benchmark installs a recording on its thread; a step
// costs one thread-local test otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tavrel {

enum class WeeklyRunStep {
  earlier_runs,      // the saved runs, for the drugs they already asked for
  saved_datasets,    // the listing of the saved claims datasets
  data_quality,      // the input check
  stock_listing,     // choosing the stock snapshot
  prediction,        // the prediction, its dataset and snapshot
  order_inputs,      // the stock snapshot, the package master, usual packages
  orders,            // the order recommendation
  datasets_after,    // the saved datasets again, the new one included
  forecast_review,   // the review of the earlier predictions
  seasonality,       // the seasonality analysis
  saving,            // assembling and saving the run
};
inline constexpr std::size_t kWeeklyRunStepCount = 11;

std::string_view weekly_run_step_label(WeeklyRunStep step);

struct WeeklyRunTimes {
  std::array<double, kWeeklyRunStepCount> seconds{};
  // The process's peak resident memory when the step ended, in megabytes:
  // the step that raises it is the one that set the peak.
  std::array<long, kWeeklyRunStepCount> peak_mb_after{};
};

// Records every step entered on this thread into `times` while it lives.
class WeeklyRunRecording {
 public:
  explicit WeeklyRunRecording(WeeklyRunTimes& times);
  ~WeeklyRunRecording();
  WeeklyRunRecording(const WeeklyRunRecording&) = delete;
  WeeklyRunRecording& operator=(const WeeklyRunRecording&) = delete;
};

// Charges the time from its start to the next step (or to the end of the
// recording) to `step`. Steps follow one another; they do not nest.
void enter_weekly_run_step(WeeklyRunStep step);

}  // namespace tavrel
