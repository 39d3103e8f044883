// Work a prediction hands to a thread of its own: its answer, an exception
// raised where the answer is taken, and its stage times kept apart from the
// calling thread's split of the wall time.
#include "inventory_prediction/prediction_task.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace tavrel {
namespace {

using namespace std::chrono_literals;

TEST(PredictionTask, AnswersOnceAndRaisesWhereTheAnswerIsTaken) {
  PredictionTask answer([] { return 42; });
  EXPECT_EQ(answer.take(PredictionStage::computing), 42);

  PredictionTask failing([]() -> int { throw std::runtime_error("disk"); });
  EXPECT_THROW(failing.take(PredictionStage::computing), std::runtime_error);

  // Never taken: the thread is joined when the task ends.
  bool ran = false;
  { PredictionTask unused([&] { return ran = true; }); }
  EXPECT_TRUE(ran);
}

TEST(PredictionTask, StageTimesOfTheThreadAreOverlappedTime) {
  PredictionStageTimes times;
  {
    PredictionStageRecording recording(times);
    PredictionTask reading([] {
      PredictionStageScope stage(PredictionStage::reading_claims);
      std::this_thread::sleep_for(40ms);
      return 1;
    });
    {
      PredictionStageScope stage(PredictionStage::reading_datasets);
      std::this_thread::sleep_for(10ms);
    }
    reading.take(PredictionStage::reading_claims);
  }
  const auto claims = static_cast<std::size_t>(PredictionStage::reading_claims);
  const auto datasets = static_cast<std::size_t>(PredictionStage::reading_datasets);
  EXPECT_GE(times.overlapped_seconds[claims], 0.04);
  EXPECT_EQ(times.overlapped_seconds[datasets], 0.0);
  EXPECT_GE(times.seconds[datasets], 0.01);
  // The wait for the thread is the calling thread's time in its stage.
  EXPECT_GT(times.seconds[claims], 0.0);

  // Without a recording nothing is recorded, on either thread.
  PredictionTask unrecorded([] {
    PredictionStageScope stage(PredictionStage::computing);
    return 0;
  });
  unrecorded.take(PredictionStage::computing);
  EXPECT_EQ(times.overlapped_seconds[static_cast<std::size_t>(PredictionStage::computing)], 0.0);
}

}  // namespace
}  // namespace tavrel
