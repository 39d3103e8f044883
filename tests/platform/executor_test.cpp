// The executor: steps beside the calling thread, N steps side by side with
// the first failure in their order as the answer, and the benchmarks' span
// recorders carried to the threads it starts.
#include "platform/executor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "prediction/prediction_stage_times.hpp"
#include "weekly/weekly_run_times.hpp"

namespace tavrel {
namespace {

using namespace std::chrono_literals;

TEST(Executor, TaskAnswersOnceAndRaisesWhereTheAnswerIsTaken) {
  auto answer = start_task([] { return 42; });
  EXPECT_EQ(answer.take(), 42);

  auto failing = start_task([]() -> int { throw std::runtime_error("disk"); });
  EXPECT_THROW(failing.take(), std::runtime_error);

  // Never taken: the step is waited for when the task ends.
  bool ran = false;
  { auto unused = start_task([&] { return ran = true; }); }
  EXPECT_TRUE(ran);
}

TEST(Executor, EachInOrderAnswersTheFirstFailureInOrder) {
  using Answer = std::expected<int, std::string>;
  struct Case {
    const char* name;
    std::size_t count;
    std::set<std::size_t> failing;
    std::expected<std::vector<int>, std::string> expected;
  };
  const Case cases[] = {
      {"none", 0, {}, std::vector<int>{}},
      {"one", 1, {}, std::vector<int>{0}},
      {"all pass", 40, {}, [] {
         std::vector<int> v;
         for (int i = 0; i < 40; ++i) v.push_back(i * i);
         return v;
       }()},
      {"first fails", 40, {0}, std::unexpected("step 0")},
      {"later ones fail too", 40, {39, 7, 12}, std::unexpected("step 7")},
      {"last fails", 40, {39}, std::unexpected("step 39")},
  };
  for (const auto& c : cases) {
    for (std::size_t threads : {std::size_t{1}, kMostThreads}) {
      const auto got = each_in_order(
          c.count,
          [&](std::size_t i) -> Answer {
            // The later steps end first: the order is not the order of ending.
            std::this_thread::sleep_for(std::chrono::microseconds(40 - (i % 40)) * 10);
            if (c.failing.contains(i)) return std::unexpected("step " + std::to_string(i));
            return static_cast<int>(i * i);
          },
          threads);
      EXPECT_EQ(got, c.expected) << c.name << " on " << threads << " threads";
    }
  }
}

TEST(Executor, ForEachIndexRunsEveryIndexOnceWithItsWorkersState) {
  constexpr std::size_t kCount = 1000;
  std::vector<int> seen(kCount, 0);
  std::atomic<int> workers{0};
  for_each_index_with(kCount, [&] {
    ++workers;
    return [&, mine = std::vector<std::size_t>()](std::size_t i) mutable {
      mine.push_back(i);
      ++seen[i];
    };
  });
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(kCount));
  EXPECT_GE(workers.load(), 1);
  EXPECT_LE(workers.load(), static_cast<int>(kMostThreads));

  // A step that raises: the exception reaches the caller once all have ended.
  EXPECT_THROW(for_each_index(64, [](std::size_t i) { if (i == 17) throw std::runtime_error("17"); }),
               std::runtime_error);
  EXPECT_EQ(threads_for(0), 1u);
  EXPECT_EQ(threads_for(3, 2), 2u);
}

TEST(Executor, StageTimesOfHandedWorkAreOverlappedTime) {
  PredictionStageTimes times;
  {
    PredictionStageRecording recording(times);
    auto reading = start_task(PredictionStage::reading_claims, [] {
      std::this_thread::sleep_for(40ms);
      return 1;
    });
    timed(PredictionStage::reading_datasets, [] { std::this_thread::sleep_for(10ms); });
    timed(PredictionStage::reading_claims, [&] { return reading.take(); });
  }
  const auto claims = static_cast<std::size_t>(PredictionStage::reading_claims);
  const auto datasets = static_cast<std::size_t>(PredictionStage::reading_datasets);
  EXPECT_GE(times.overlapped_seconds[claims], 0.04);
  EXPECT_EQ(times.overlapped_seconds[datasets], 0.0);
  EXPECT_GE(times.seconds[datasets], 0.01);
  // The wait for the thread is the calling thread's time in its stage.
  EXPECT_GT(times.seconds[claims], 0.0);

  // Without a recording nothing is recorded, on either thread.
  auto unrecorded = start_task(PredictionStage::computing, [] { return 0; });
  unrecorded.take();
  EXPECT_EQ(times.overlapped_seconds[static_cast<std::size_t>(PredictionStage::computing)], 0.0);
}

TEST(Executor, WeeklyStepsRunBesideAreMarkedSo) {
  WeeklyRunTimes times;
  {
    WeeklyRunRecording recording(times);
    auto beside = start_task(WeeklyRunStep::stock_listing, [] {
      std::this_thread::sleep_for(5ms);
      return 0;
    });
    timed(WeeklyRunStep::earlier_runs, [] { std::this_thread::sleep_for(5ms); });
    beside.take();
  }
  const auto listing = static_cast<std::size_t>(WeeklyRunStep::stock_listing);
  const auto earlier = static_cast<std::size_t>(WeeklyRunStep::earlier_runs);
  EXPECT_TRUE(times.ran[listing] && times.beside[listing]);
  EXPECT_TRUE(times.ran[earlier] && !times.beside[earlier]);
  EXPECT_GE(times.seconds[listing], 0.005);
  EXPECT_FALSE(times.ran[static_cast<std::size_t>(WeeklyRunStep::saving)]);
}

}  // namespace
}  // namespace tavrel
