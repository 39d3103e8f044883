// Where a prediction spends its time, for the benchmarks. Nothing is recorded
// unless a benchmark installs a recording on its thread; a stage scope costs
// one thread-local test otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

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
  std::array<double, kPredictionStageCount> seconds{};

  double of(PredictionStage stage) const { return seconds[static_cast<std::size_t>(stage)]; }
};

// Records every stage entered on this thread into `times` while it lives.
class PredictionStageRecording {
 public:
  explicit PredictionStageRecording(PredictionStageTimes& times);
  ~PredictionStageRecording();
  PredictionStageRecording(const PredictionStageRecording&) = delete;
  PredictionStageRecording& operator=(const PredictionStageRecording&) = delete;
};

// Charges the time until it ends to its stage. Scopes nest: an inner scope's
// time is charged to the inner stage only.
class PredictionStageScope {
 public:
  explicit PredictionStageScope(PredictionStage stage);
  ~PredictionStageScope();
  PredictionStageScope(const PredictionStageScope&) = delete;
  PredictionStageScope& operator=(const PredictionStageScope&) = delete;

 private:
  bool active_ = false;
  int outer_ = -1;  // the interrupted stage, -1 for none
};

}  // namespace tavrel
