// Where a prediction spends its time, for the benchmarks: its stages are
// spans (platform/spans.hpp), recorded only where a benchmark installs a
// recording.
//
// Parts of a prediction run on threads of their own beside the calling
// thread. The calling thread's split stays the split of the wall time: while
// it waits for work on another thread, the wait is charged to the stage the
// caller names for it. The other threads' time is kept apart, by stage, as
// time that overlapped the calling thread's.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/spans.hpp"

namespace tavrel {

enum class PredictionStage {
  reading_claims,    // claims files: pharmacy check, inspection, extraction
  reading_datasets,  // saved claims datasets and snapshots
  computing,         // the prediction itself, without its reading of claims
  writing_dataset,   // the new claims dataset
  writing_snapshot,  // the prediction snapshot
};
inline constexpr std::size_t kPredictionStageCount = 5;

std::string_view prediction_stage_label(PredictionStage stage);

struct PredictionStageTimes {
  // On the thread that installed the recording; the stages add up to its
  // wall time.
  std::array<double, kPredictionStageCount> seconds{};
  // On the threads the prediction started, beside the above.
  std::array<double, kPredictionStageCount> overlapped_seconds{};

  double of(PredictionStage stage) const { return seconds[static_cast<std::size_t>(stage)]; }
};

// Records every stage entered on this thread into `times` while it lives.
// Scopes nest: an inner stage's time is charged to the inner stage only.
class PredictionStageRecording {
 public:
  explicit PredictionStageRecording(PredictionStageTimes& times);
  ~PredictionStageRecording();
  PredictionStageRecording(const PredictionStageRecording&) = delete;
  PredictionStageRecording& operator=(const PredictionStageRecording&) = delete;

 private:
  std::unique_ptr<SpanRecorder> recorder_;
  std::unique_ptr<SpanRecording<PredictionStage>> installed_;
};

}  // namespace tavrel
