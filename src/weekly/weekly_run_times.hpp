// Where a weekly update spends its time, for the benchmarks: its steps are
// spans (platform/spans.hpp), recorded only where a benchmark installs a
// recording on the thread that runs the update.
//
// Steps overlap: some run beside the update's own thread. Each step keeps
// when it started and ended, and the critical path (the chain of steps that
// set the wall time) follows what each step had to wait for.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/spans.hpp"

namespace tavrel {

enum class WeeklyRunStep {
  earlier_runs,      // the saved runs, for the drugs they already asked for
  saved_datasets,    // the saved claims datasets, read once
  claims_ahead,      // the claims files, read for the input check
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
inline constexpr std::size_t kWeeklyRunStepCount = 12;

std::string_view weekly_run_step_label(WeeklyRunStep step);

// The steps whose results `step` waits for before it starts (or, on the
// update's own thread, that it follows).
std::span<const WeeklyRunStep> weekly_run_step_inputs(WeeklyRunStep step);

struct WeeklyRunTimes {
  std::array<bool, kWeeklyRunStepCount> ran{};
  // Seconds since the recording started.
  std::array<double, kWeeklyRunStepCount> started_at{};
  std::array<double, kWeeklyRunStepCount> ended_at{};
  std::array<double, kWeeklyRunStepCount> seconds{};
  // The process's peak resident memory when the step ended, in megabytes.
  std::array<long, kWeeklyRunStepCount> peak_mb_after{};
  // Whether the step ran beside the update's own thread.
  std::array<bool, kWeeklyRunStepCount> beside{};
};

// The steps that set the wall time: from the last step to end, back
// through the input of each that ended last. First step first.
std::vector<WeeklyRunStep> weekly_run_critical_path(const WeeklyRunTimes& times);

// Records the steps of the updates run on this thread (and on the threads
// they hand work to) into `times` while it lives.
class WeeklyRunRecording {
 public:
  explicit WeeklyRunRecording(WeeklyRunTimes& times);
  ~WeeklyRunRecording();
  WeeklyRunRecording(const WeeklyRunRecording&) = delete;
  WeeklyRunRecording& operator=(const WeeklyRunRecording&) = delete;

 private:
  std::unique_ptr<SpanRecorder> recorder_;
  std::unique_ptr<SpanRecording<WeeklyRunStep>> installed_;
};

}  // namespace tavrel
