// A part of a prediction that runs on a thread of its own beside the calling
// thread: it is started with its inputs, and its answer is taken once. The
// thread is joined on every path (when the answer is taken, else when the
// task ends), and an exception it raises is raised again where the answer is
// taken, as if the work had run there. Where no thread can be started, the
// work runs when its answer is taken.
#pragma once

#include <future>
#include <type_traits>
#include <utility>

#include "inventory_prediction/prediction_stage_times.hpp"

namespace tavrel {

template <class T>
class PredictionTask {
 public:
  template <class Work>
  explicit PredictionTask(Work work)
      : future_(std::async(std::launch::async | std::launch::deferred,
                           [handoff = PredictionStageHandoff::current(), work = std::move(work)]() mutable -> T {
                             PredictionStageOverlapRecording recording(handoff);
                             return work();
                           })) {}

  // Waits for the answer; the wait is charged to `stage` on this thread.
  T take(PredictionStage stage) {
    PredictionStageScope waiting(stage);
    return future_.get();
  }

 private:
  std::future<T> future_;
};

template <class Work>
PredictionTask(Work) -> PredictionTask<std::invoke_result_t<Work&>>;

}  // namespace tavrel
