// The updater's one thread: operations queue up and run one at a time, off
// the window's thread. The thread starts with the first operation; ending
// the worker makes a running download give up and waits for it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "host/updater/updater.hpp"

namespace tavrel::host {

class UpdaterWorker {
 public:
  explicit UpdaterWorker(UpdaterSettings settings);
  ~UpdaterWorker();
  UpdaterWorker(const UpdaterWorker&) = delete;
  UpdaterWorker& operator=(const UpdaterWorker&) = delete;

  // Runs `job` on the updater's thread after those posted before it. The job
  // hands its results back to the window's thread itself.
  void post(std::function<void(Updater&)> job);

 private:
  void loop();

  Updater updater_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void(Updater&)>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tavrel::host
