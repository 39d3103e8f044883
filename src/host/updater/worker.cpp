/*
 * Runs posted jobs in order on one thread, which post starts with the first job; loop takes each
 * job under the mutex and runs it outside, so posting never waits on a running job.
 */
#include "host/updater/worker.hpp"

namespace tavrel::host {

UpdaterWorker::UpdaterWorker(UpdaterSettings settings) : updater_(std::move(settings)) {}

// Queued jobs are dropped, and a running job is cancelled before the join.
UpdaterWorker::~UpdaterWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  updater_.cancel();
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void UpdaterWorker::post(std::function<void(Updater&)> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  jobs_.push_back(std::move(job));
  if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  wake_.notify_one();
}

void UpdaterWorker::loop() {
  while (true) {
    std::function<void(Updater&)> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job(updater_);
  }
}

}  // namespace tavrel::host
