/*
 * Records, for benchmarks, the wall time and the peak resident memory of each step of a weekly
 * update into a WeeklyRunTimes owned by the caller. A WeeklyRunRecording installs a thread-local
 * Recorder. Each enter_weekly_run_step charges the time since the last mark to the step being
 * left, and the destructor charges the last step and clears the recorder.
 */
#include "weekly_cockpit/weekly_run_times.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tavrel {

namespace {

using Clock = std::chrono::steady_clock;

// Reads VmHWM (peak resident set, in kB) and divides by 1024 as integers. For example, "VmHWM:
// 123456 kB" gives 120. It returns -1 when the file or the line is missing.
long peak_resident_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6) / 1024;
  }
  return -1;
}

struct Recorder {
  WeeklyRunTimes* times = nullptr;
  // -1 means no step has been entered yet, so the time from the start of the recording to the
  // first step is charged to no step.
  int current = -1;
  Clock::time_point since;

  void charge(Clock::time_point now) {
    if (times && current >= 0) {
      times->seconds[static_cast<std::size_t>(current)] += std::chrono::duration<double>(now - since).count();
      times->peak_mb_after[static_cast<std::size_t>(current)] = peak_resident_mb();
    }
    // The mark moves even when nothing is charged, so each step counts only from its own start.
    since = now;
  }
};

thread_local Recorder recorder;

}  // namespace

std::string_view weekly_run_step_label(WeeklyRunStep step) {
  switch (step) {
    case WeeklyRunStep::earlier_runs: return "earlier runs";
    case WeeklyRunStep::saved_datasets: return "saved datasets listing";
    case WeeklyRunStep::data_quality: return "data quality";
    case WeeklyRunStep::stock_listing: return "stock snapshot listing";
    case WeeklyRunStep::prediction: return "prediction";
    case WeeklyRunStep::order_inputs: return "stock, package master";
    case WeeklyRunStep::orders: return "order recommendation";
    case WeeklyRunStep::datasets_after: return "saved datasets, again";
    case WeeklyRunStep::forecast_review: return "forecast review";
    case WeeklyRunStep::seasonality: return "seasonality";

    case WeeklyRunStep::saving: return "assembling and saving";
  }
  return "";
}

// This keeps a pointer to `times`, which must outlive the recording.
WeeklyRunRecording::WeeklyRunRecording(WeeklyRunTimes& times) { recorder = Recorder{&times, -1, Clock::now()}; }

WeeklyRunRecording::~WeeklyRunRecording() {
  recorder.charge(Clock::now());
  recorder = Recorder{};
}

void enter_weekly_run_step(WeeklyRunStep step) {
  if (!recorder.times) return;
  recorder.charge(Clock::now());
  recorder.current = static_cast<int>(step);
}

}  // namespace tavrel
