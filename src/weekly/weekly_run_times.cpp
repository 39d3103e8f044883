/*
 * Records each weekly step's time and peak memory into a WeeklyRunTimes. A WeeklyRunRecording
 * installs a StepRecorder on its own thread, and that recorder hands a `beside` recorder to each
 * thread it gives work to. All of them share one State: the clock start and the mutex that guards
 * the times. Each recorder keeps its own step starts and writes only at a step's end, under the
 * lock. The input table tells what each step waited for, and the critical path walks back through
 * it from the step that ended last.
 */
#include "weekly/weekly_run_times.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tavrel {

using Clock = std::chrono::steady_clock;

namespace {

// Shared by every recorder of one recording, so all times count from the same start and all writes
// to `times` go through `guard`.
struct State {
  WeeklyRunTimes* times = nullptr;
  Clock::time_point start;
  std::mutex guard;  // the steps on other threads write beside this one
};

// Reads the process's high-water resident memory from the kernel's status file, or gives -1 when
// that line is missing.
long peak_resident_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // VmHWM is given in kB, so 524288 kB becomes 512 MB.
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6) / 1024;
  }
  return -1;
}

double seconds_since(const State& state) {
  return std::chrono::duration<double>(Clock::now() - state.start).count();
}

// One per thread the update's steps run on; `beside` on the threads it
// hands work to.
class StepRecorder final : public SpanRecorder {
 public:
  StepRecorder(std::shared_ptr<State> state, bool beside) : state_(std::move(state)), beside_(beside) {}

  // Kept per recorder, so needs no lock. Each thread begins and ends its own steps.
  void begin(int step) override { started_[static_cast<std::size_t>(step)] = seconds_since(*state_); }

  // The clock and the memory are read before taking the lock, so waiting on the lock is not
  // counted in the step.
  void end(int step) override {
    const double ended = seconds_since(*state_);
    const long peak = peak_resident_mb();
    const std::scoped_lock lock(state_->guard);
    const auto i = static_cast<std::size_t>(step);
    WeeklyRunTimes& t = *state_->times;
    // A step that runs more than once keeps its first start and its last end.
    if (!t.ran[i]) t.started_at[i] = started_[i];
    t.ran[i] = true;
    t.ended_at[i] = ended;
    // Adds up every run of the step, so `seconds` can be less than ended_at minus started_at when
    // the runs had gaps.
    t.seconds[i] += ended - started_[i];
    t.peak_mb_after[i] = peak;
    t.beside[i] = beside_;
  }

  // Shares the same State, so work on other threads writes into the same times.
  std::unique_ptr<SpanRecorder> for_handed_work() override { return std::make_unique<StepRecorder>(state_, true); }

 private:
  std::shared_ptr<State> state_;
  bool beside_;
  std::array<double, kWeeklyRunStepCount> started_{};
};

using S = WeeklyRunStep;

}  // namespace

std::string_view weekly_run_step_label(WeeklyRunStep step) {
  switch (step) {
    case S::earlier_runs: return "earlier runs";
    case S::saved_datasets: return "saved datasets";
    case S::claims_ahead: return "claims files, read ahead";
    case S::data_quality: return "data quality";
    case S::stock_listing: return "stock snapshot listing";
    case S::prediction: return "prediction";
    case S::order_inputs: return "stock, package master";
    case S::orders: return "order recommendation";
    case S::datasets_after: return "saved datasets, again";
    case S::forecast_review: return "forecast review";
    case S::seasonality: return "seasonality";
    case S::saving: return "assembling and saving";
  }
  return "";
}

// Static arrays, so the returned spans stay valid after the call.
std::span<const WeeklyRunStep> weekly_run_step_inputs(WeeklyRunStep step) {
  static constexpr S kDataQuality[] = {S::saved_datasets, S::claims_ahead};
  static constexpr S kSavedDatasets[] = {S::earlier_runs};
  static constexpr S kPrediction[] = {S::data_quality, S::stock_listing};
  static constexpr S kOrderInputs[] = {S::stock_listing};
  static constexpr S kOrders[] = {S::prediction, S::order_inputs};
  static constexpr S kDatasetsAfter[] = {S::prediction};
  static constexpr S kReview[] = {S::datasets_after};
  static constexpr S kSeasonality[] = {S::datasets_after};
  static constexpr S kSaving[] = {S::orders, S::forecast_review, S::seasonality};
  switch (step) {
    case S::saved_datasets: return kSavedDatasets;
    case S::earlier_runs:
    case S::claims_ahead:
    // These start with nothing to wait for, which ends a critical-path walk.
    case S::stock_listing: return {};
    case S::data_quality: return kDataQuality;
    case S::prediction: return kPrediction;
    case S::order_inputs: return kOrderInputs;
    case S::orders: return kOrders;
    case S::datasets_after: return kDatasetsAfter;
    case S::forecast_review: return kReview;
    case S::seasonality: return kSeasonality;
    case S::saving: return kSaving;
  }
  return {};
}

std::vector<WeeklyRunStep> weekly_run_critical_path(const WeeklyRunTimes& times) {
  auto at = [](WeeklyRunStep s) { return static_cast<std::size_t>(s); };
  // The step that ended last, then back through the inputs.
  std::optional<WeeklyRunStep> step;
  for (std::size_t i = 0; i < kWeeklyRunStepCount; ++i) {
    // Strict comparison: on equal end times the step with the lower index is kept.
    if (times.ran[i] && (!step || times.ended_at[i] > times.ended_at[at(*step)])) step = static_cast<WeeklyRunStep>(i);
  }
  std::vector<WeeklyRunStep> path;
  while (step) {
    path.insert(path.begin(), *step);
    std::optional<WeeklyRunStep> latest;
    // Example: saving ended, with orders at 7.0, the review at 8.5 and seasonality at 9.0. The
    // walk goes on from seasonality, then datasets_after, then prediction.
    for (WeeklyRunStep input : weekly_run_step_inputs(*step)) {
      if (times.ran[at(input)] && (!latest || times.ended_at[at(input)] > times.ended_at[at(*latest)])) latest = input;
    }
    step = latest;
  }
  return path;
}

WeeklyRunRecording::WeeklyRunRecording(WeeklyRunTimes& times)
    : recorder_(std::make_unique<StepRecorder>(std::make_shared<State>(&times, Clock::now()), false)),
      installed_(std::make_unique<SpanRecording<WeeklyRunStep>>(*recorder_)) {}

// The recording is uninstalled first because it refers to `*recorder_`.
WeeklyRunRecording::~WeeklyRunRecording() {
  installed_.reset();
  recorder_.reset();
}

}  // namespace tavrel
