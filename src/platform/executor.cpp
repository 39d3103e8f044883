/*
 * Picks a thread count and runs one worker on that many threads, the calling thread among them,
 * raising the first exception again once all have ended.
 */
#include "platform/executor.hpp"

#include <exception>
#include <mutex>

namespace tavrel {

std::size_t threads_for(std::size_t steps, std::size_t at_most) {
  // hardware_concurrency may return 0, which counts as one core.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  // 3 steps on 16 cores gives 3 threads; 0 steps still gives 1.
  return std::max<std::size_t>(1, std::min({steps, cores, kMostThreads, at_most}));
}

namespace executor_detail {

void run_workers(std::size_t threads, const std::function<void()>& worker) {
  std::exception_ptr raised;
  std::mutex guard;
  auto guarded = [&] {
    try {
      worker();
    } catch (...) {
      const std::scoped_lock lock(guard);
      // Only the first exception is kept; later ones are dropped.
      if (!raised) raised = std::current_exception();
    }
  };
  {
    // The jthreads join as this scope ends, so `raised` is read only after every worker has
    // stopped.
    std::vector<std::jthread> started;
    started.reserve(threads > 0 ? threads - 1 : 0);
    for (std::size_t t = 1; t < threads; ++t) {
      started.emplace_back([&, work = carried(guarded)]() mutable { work(); });
    }
    // The calling thread is one of the workers, so threads of 1 starts none.
    guarded();
  }
  if (raised) std::rethrow_exception(raised);
}

}  // namespace executor_detail

}  // namespace tavrel
