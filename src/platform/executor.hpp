// The one place that starts threads for the back end's work. Areas hand it
// their work as tasks and never start threads themselves:
// - `start_task`: a step run beside the calling thread, its answer taken
//   later (where the work would have run in order);
// - `for_each_index`: N steps side by side;
// - `each_in_order`: N steps side by side whose answer is every value in
//   their order, or the failure of the first step in that order that fails.
// How many threads one piece of work uses is decided here. The benchmarks'
// span recorders go along to every thread started (platform/spans.hpp).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/spans.hpp"

namespace tavrel {

// The most threads that one list of steps runs on at once, the calling
// thread included.
inline constexpr std::size_t kMostThreads = 8;

// The threads for `steps` steps: no more than the steps, the cores, the
// limit above or `at_most`, and at least one.
std::size_t threads_for(std::size_t steps, std::size_t at_most = kMostThreads);

namespace executor_detail {

// Runs `worker` on `threads - 1` started threads and on the calling one, and
// returns once all have ended. The first exception a worker raises is raised
// again here.
void run_workers(std::size_t threads, const std::function<void()>& worker);

}  // namespace executor_detail

// Calls `make_worker()` once on each thread, and the worker it returns with
// every index below `count` in turn, each index once, side by side on up to
// `at_most` threads. A worker keeps what it builds for its own indexes.
template <class MakeWorker>
void for_each_index_with(std::size_t count, MakeWorker make_worker, std::size_t at_most = kMostThreads) {
  std::atomic<std::size_t> next{0};
  executor_detail::run_workers(threads_for(count, at_most), [&] {
    auto work = make_worker();
    for (std::size_t i = next++; i < count; i = next++) work(i);
  });
}

// Calls `work(i)` for every index below `count`, side by side.
template <class Work>
void for_each_index(std::size_t count, Work&& work, std::size_t at_most = kMostThreads) {
  for_each_index_with(count, [&] { return std::ref(work); }, at_most);
}

// Runs `step(i)` (a std::expected) for every index below `count`, side by
// side; the answer is their values in index order, or the failure of the
// first step in index order that failed, as if they had run one after the
// other. Steps after a failed one are not started.
template <class Step>
auto each_in_order(std::size_t count, Step&& step, std::size_t at_most = kMostThreads) {
  using Answer = std::invoke_result_t<Step&, std::size_t>;
  using Value = typename Answer::value_type;
  using Failure = typename Answer::error_type;
  std::vector<std::optional<Answer>> answers(count);
  std::atomic<std::size_t> first_failed{count};
  for_each_index(
      count,
      [&](std::size_t i) {
        if (i > first_failed.load()) return;
        answers[i].emplace(step(i));
        if (!*answers[i]) {
          std::size_t seen = first_failed.load();
          while (i < seen && !first_failed.compare_exchange_weak(seen, i)) {
          }
        }
      },
      at_most);
  std::expected<std::vector<Value>, Failure> out{std::in_place};
  out->reserve(count);
  for (auto& answer : answers) {
    if (!*answer) return decltype(out)(std::unexpect, std::move(answer->error()));
    out->push_back(std::move(**answer));
    answer.reset();
  }
  return out;
}

// A step running beside the calling thread. Its answer is taken once; an
// exception it raised is raised where it is taken. Dropping the task waits
// for the step. Where no thread can be started, the step runs when its
// answer is taken.
template <class T>
class Task {
 public:
  explicit Task(std::future<T> future) : future_(std::move(future)) {}
  T take() { return future_.get(); }

 private:
  std::future<T> future_;
};

namespace executor_detail {

template <class Work>
auto carried(Work work) {
  return [spans = CarriedSpans(), from = std::this_thread::get_id(), work = std::move(work)]() mutable {
    // Run on the starting thread after all, the work records as that
    // thread's own.
    if (std::this_thread::get_id() == from) return work();
    spans.enter();
    struct Leave {
      CarriedSpans& spans;
      ~Leave() { spans.leave(); }
    } leave{spans};
    return work();
  };
}

}  // namespace executor_detail

template <class Work>
auto start_task(Work work) -> Task<std::invoke_result_t<Work&>> {
  return Task<std::invoke_result_t<Work&>>(
      std::async(std::launch::async | std::launch::deferred, executor_detail::carried(std::move(work))));
}

// The same, timed as the step `step` on the thread it runs on.
template <class Step, class Work>
auto start_task(Step step, Work work) -> Task<std::invoke_result_t<Work&>> {
  return start_task([step, work = std::move(work)]() mutable { return timed(step, work); });
}

}  // namespace tavrel
