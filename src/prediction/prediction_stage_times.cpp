#include "prediction/prediction_stage_times.hpp"

#include <chrono>
#include <mutex>
#include <vector>

namespace tavrel {

namespace {

using Clock = std::chrono::steady_clock;

// Handed-off work of one recording may end on several threads at once.
std::mutex overlap_mutex;

// Charges the time between switches to the running stage; on a thread that
// does handed-off work, into its own times, added to the handing
// recording's overlapped time when the work is done.
class StageRecorder final : public SpanRecorder {
 public:
  StageRecorder(PredictionStageTimes* times, PredictionStageTimes* overlapped_into)
      : times_(overlapped_into ? &own_ : times), overlapped_into_(overlapped_into), since_(Clock::now()) {}

  ~StageRecorder() override {
    charge(Clock::now());
    if (!overlapped_into_) return;
    const std::scoped_lock lock(overlap_mutex);
    for (std::size_t i = 0; i < kPredictionStageCount; ++i) overlapped_into_->overlapped_seconds[i] += own_.seconds[i];
  }

  void begin(int step) override {
    charge(Clock::now());
    outer_.push_back(current_);
    current_ = step;
  }

  void end(int) override {
    charge(Clock::now());
    current_ = outer_.empty() ? -1 : outer_.back();
    if (!outer_.empty()) outer_.pop_back();
  }

  std::unique_ptr<SpanRecorder> for_handed_work() override {
    return std::make_unique<StageRecorder>(nullptr, overlapped_into_ ? overlapped_into_ : times_);
  }

 private:
  void charge(Clock::time_point now) {
    if (current_ >= 0) times_->seconds[static_cast<std::size_t>(current_)] += std::chrono::duration<double>(now - since_).count();
    since_ = now;
  }

  PredictionStageTimes own_{};
  PredictionStageTimes* times_;
  PredictionStageTimes* overlapped_into_;
  int current_ = -1;  // the running stage, -1 for none
  std::vector<int> outer_;
  Clock::time_point since_;
};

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

PredictionStageRecording::PredictionStageRecording(PredictionStageTimes& times)
    : recorder_(std::make_unique<StageRecorder>(&times, nullptr)),
      installed_(std::make_unique<SpanRecording<PredictionStage>>(*recorder_)) {}

PredictionStageRecording::~PredictionStageRecording() {
  installed_.reset();
  recorder_.reset();
}

}  // namespace tavrel
