#include "inventory_prediction/prediction_stage_times.hpp"

#include <mutex>

namespace tavrel {

namespace {

using Clock = std::chrono::steady_clock;
using prediction_stage_detail::RecorderState;

thread_local RecorderState recorder;

// Charges the time since the last switch to the running stage.
void charge(Clock::time_point now) {
  if (recorder.current >= 0) {
    recorder.times->seconds[static_cast<std::size_t>(recorder.current)] +=
        std::chrono::duration<double>(now - recorder.since).count();
  }
  recorder.since = now;
}

// Handed-off work of one recording may end on several threads at once.
std::mutex overlap_mutex;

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
  recorder = RecorderState{&times, -1, Clock::now()};
}

PredictionStageRecording::~PredictionStageRecording() {
  charge(Clock::now());
  recorder = RecorderState{};
}

PredictionStageHandoff PredictionStageHandoff::current() {
  PredictionStageHandoff handoff;
  handoff.times_ = recorder.times;
  return handoff;
}

PredictionStageOverlapRecording::PredictionStageOverlapRecording(PredictionStageHandoff handoff)
    : target_(handoff.times_) {
  const auto now = Clock::now();
  if (recorder.times) charge(now);
  set_aside_ = recorder;
  recorder = target_ ? RecorderState{&own_, -1, now} : RecorderState{};
}

PredictionStageOverlapRecording::~PredictionStageOverlapRecording() {
  const auto now = Clock::now();
  if (recorder.times) charge(now);
  // Work run on the handing thread itself (no thread could be started) is
  // charged to its running stage as well: its split stays the wall time's.
  recorder = set_aside_;
  if (!target_) return;
  std::lock_guard lock(overlap_mutex);
  for (std::size_t i = 0; i < kPredictionStageCount; ++i) target_->overlapped_seconds[i] += own_.seconds[i];
}

PredictionStageScope::PredictionStageScope(PredictionStage stage) {
  if (!recorder.times) return;
  active_ = true;
  charge(Clock::now());
  outer_ = recorder.current;
  recorder.current = static_cast<int>(stage);
}

PredictionStageScope::~PredictionStageScope() {
  if (!active_ || !recorder.times) return;
  charge(Clock::now());
  recorder.current = outer_;
}

}  // namespace tavrel
