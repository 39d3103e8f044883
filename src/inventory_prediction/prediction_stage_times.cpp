#include "inventory_prediction/prediction_stage_times.hpp"

#include <chrono>

namespace tavrel {

namespace {

using Clock = std::chrono::steady_clock;

struct Recorder {
  PredictionStageTimes* times = nullptr;
  int current = -1;
  Clock::time_point since;

  // Charges the time since the last switch to the running stage.
  void charge(Clock::time_point now) {
    if (current >= 0)
      times->seconds[static_cast<std::size_t>(current)] += std::chrono::duration<double>(now - since).count();
    since = now;
  }
};

thread_local Recorder recorder;

}  // namespace

std::string_view prediction_stage_label(PredictionStage stage) {
  switch (stage) {
    case PredictionStage::reading_claims:
      return "reading claims";
    case PredictionStage::reading_datasets:
      return "reading stored datasets";
    case PredictionStage::computing:
      return "computing";
    case PredictionStage::writing_dataset:
      return "writing the claims dataset";
    case PredictionStage::writing_snapshot:
      return "writing the snapshot";
  }
  return "";
}

PredictionStageRecording::PredictionStageRecording(PredictionStageTimes& times) {
  recorder = Recorder{&times, -1, Clock::now()};
}

PredictionStageRecording::~PredictionStageRecording() {
  recorder.charge(Clock::now());
  recorder = Recorder{};
}

PredictionStageScope::PredictionStageScope(PredictionStage stage) {
  if (!recorder.times) return;
  active_ = true;
  recorder.charge(Clock::now());
  outer_ = recorder.current;
  recorder.current = static_cast<int>(stage);
}

PredictionStageScope::~PredictionStageScope() {
  if (!active_ || !recorder.times) return;
  recorder.charge(Clock::now());
  recorder.current = outer_;
}

}  // namespace tavrel
