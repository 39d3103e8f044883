// The window's commands run here, off the UI thread, so the window keeps
// painting and answering input while a long command works: one worker
// thread takes the commands one at a time in arrival order, so no two ever
// overlap and the stores need no locks. Each answer goes back to the thread
// that submitted the command (the UI thread), the only thread that touches
// the replies and the page's script context: the worker sees nothing but the
// command's own work.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "commands/dispatcher.hpp"

namespace tavrel::host {

class CommandQueue {
 public:
  // Runs on the worker; holds only the command's name and arguments.
  using Work = std::function<CommandAnswer()>;
  // Runs on the submitting thread with the answer; it is never copied,
  // called or released on the worker.
  using Done = std::function<void(CommandAnswer)>;
  // Called on the worker: queues `deliver` to run on the submitting thread.
  using Post = std::function<void(std::function<void()> deliver)>;

  explicit CommandQueue(Post post);
  ~CommandQueue();
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  // Once the waiting commands are dropped, a command submitted is dropped too.
  void submit(Work work, Done done);

  // Drops the commands still waiting and takes no more; the running one
  // finishes. Closing the window calls it, so that nothing asked by a page
  // that is gone starts while the window is taken down.
  void drop_waiting();

  // Drops the waiting commands, lets the running one finish (a store write is
  // never cut short) and ends the worker. The Done of every command not run
  // and any answer still on its way are released unanswered.
  void stop();

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<std::uint64_t, Work>> waiting;
    bool stopping = false;
    CommandQueue* owner = nullptr;  // submitting thread only; null once stopped
  };

  static void work_loop(std::shared_ptr<Shared> shared, Post post);
  void finish(std::uint64_t id, CommandAnswer answer);

  std::shared_ptr<Shared> shared_;
  std::map<std::uint64_t, Done> done_;  // submitting thread only
  std::uint64_t next_id_ = 0;
  std::thread worker_;
};

}  // namespace tavrel::host
