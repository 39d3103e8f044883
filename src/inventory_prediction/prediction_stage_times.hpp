// Where a prediction spends its time, for the benchmarks. Nothing is recorded
// unless a benchmark installs a recording on its thread; a stage scope costs
// one thread-local test otherwise.
//
// Parts of a prediction run on threads of their own beside the calling
// thread. The calling thread's split stays the split of the wall time: while
// it waits for work on another thread, the wait is charged to the stage that
// work belongs to. The other threads' time is kept apart, by stage, as time
// that overlapped the calling thread's.
#pragma once

#include <array>
#include <chrono>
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
  // On the thread that installed the recording; the stages add up to its
  // wall time.
  std::array<double, kPredictionStageCount> seconds{};
  // On the threads the prediction started, beside the above.
  std::array<double, kPredictionStageCount> overlapped_seconds{};

  double of(PredictionStage stage) const { return seconds[static_cast<std::size_t>(stage)]; }
};

namespace prediction_stage_detail {

// What a thread records into, and since when its running stage is charged.
struct RecorderState {
  PredictionStageTimes* times = nullptr;
  int current = -1;  // the running stage, -1 for none
  std::chrono::steady_clock::time_point since;
};

}  // namespace prediction_stage_detail

// Records every stage entered on this thread into `times` while it lives.
class PredictionStageRecording {
 public:
  explicit PredictionStageRecording(PredictionStageTimes& times);
  ~PredictionStageRecording();
  PredictionStageRecording(const PredictionStageRecording&) = delete;
  PredictionStageRecording& operator=(const PredictionStageRecording&) = delete;
};

// The recording of the current thread (none when nothing records), to be
// carried to a thread that does part of its work.
class PredictionStageHandoff {
 public:
  static PredictionStageHandoff current();

 private:
  friend class PredictionStageOverlapRecording;
  PredictionStageTimes* times_ = nullptr;
};

// On the thread that does the handed-off work: records its stages, while it
// lives, as overlapped time of the handing thread's recording. The thread's
// own recording, if any, is set aside meanwhile and taken up again after.
class PredictionStageOverlapRecording {
 public:
  explicit PredictionStageOverlapRecording(PredictionStageHandoff handoff);
  ~PredictionStageOverlapRecording();
  PredictionStageOverlapRecording(const PredictionStageOverlapRecording&) = delete;
  PredictionStageOverlapRecording& operator=(const PredictionStageOverlapRecording&) = delete;

 private:
  PredictionStageTimes* target_ = nullptr;
  PredictionStageTimes own_{};
  prediction_stage_detail::RecorderState set_aside_;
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
