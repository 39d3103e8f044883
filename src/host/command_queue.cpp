/*
 * Runs submitted commands on one worker thread and routes each answer back through the posting
 * function to the thread that submitted it. `submit` files the Work in the shared deque under the
 * mutex and keeps the Done in `done_`, keyed by a fresh id, on the submitting side. `work_loop`
 * pops, runs and posts the answer. `finish` then matches the id to its Done. `Shared` is held by
 * both sides through a shared_ptr, so a delivery that arrives after the queue is gone still finds
 * its state and, seeing `owner` null, drops the answer.
 */
#include "host/command_queue.hpp"

#include "host/callback_guard.hpp"
#include "platform/json.hpp"

namespace tavrel::host {

namespace {

// A throwing command still yields an answer: a failure carrying a JSON string message, so the page
// is never left waiting.
CommandAnswer run_work(CommandQueue::Work& work) {
  CommandAnswer answer;
  if (!guarded("a command", [&] { answer = work(); })) {
    JsonWriter w;
    w.string("コマンドの実行中に予期しないエラーが発生しました。");
    answer = CommandAnswer{false, w.take()};
  }
  return answer;
}

}  // namespace

CommandQueue::CommandQueue(Post post) : shared_(std::make_shared<Shared>()) {
  shared_->owner = this;
  worker_ = std::thread(work_loop, shared_, std::move(post));
}

CommandQueue::~CommandQueue() { stop(); }

void CommandQueue::submit(Work work, Done done) {
  // The id is taken before the lock but counted only once the Work is queued; a submit refused
  // while stopping uses no id, and its Done is released unanswered.
  const std::uint64_t id = next_id_;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return;
    shared_->waiting.emplace_back(id, std::move(work));
  }
  ++next_id_;
  done_.emplace(id, std::move(done));
  shared_->wake.notify_one();
}

void CommandQueue::drop_waiting() {
  // The dropped Work objects, and the arguments they hold, are destroyed when this function
  // returns, outside the lock.
  std::deque<std::pair<std::uint64_t, Work>> dropped;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    dropped.swap(shared_->waiting);
  }
  shared_->wake.notify_one();
}

void CommandQueue::stop() {
  if (!worker_.joinable()) return;
  drop_waiting();
  worker_.join();
  // Deliveries still in the main loop see a null owner and release their answers unrun; clearing
  // `done_` releases every Done that never ran.
  shared_->owner = nullptr;
  done_.clear();
}

void CommandQueue::work_loop(std::shared_ptr<Shared> shared, Post post) {
  for (;;) {
    std::pair<std::uint64_t, Work> job;
    {
      std::unique_lock lock(shared->mutex);
      shared->wake.wait(lock, [&] { return shared->stopping || !shared->waiting.empty(); });
      // The wait ends with an empty deque only when stopping, so the worker ends once nothing is
      // left to run.
      if (shared->waiting.empty()) return;
      job = std::move(shared->waiting.front());
      shared->waiting.pop_front();
    }
    CommandAnswer answer = run_work(job.second);
    // Releases the command's arguments on the worker now, rather than keeping them alive until the
    // next job replaces this one.
    job.second = nullptr;
    guarded("handing an answer back", [&] {
      post([shared, id = job.first, answer = std::move(answer)]() mutable {
        if (shared->owner) shared->owner->finish(id, std::move(answer));
      });
    });
  }
}

void CommandQueue::finish(std::uint64_t id, CommandAnswer answer) {
  auto it = done_.find(id);
  if (it == done_.end()) return;
  // Moved out and erased before the call, so a Done that submits again or touches `done_` cannot
  // disturb the entry being answered.
  Done done = std::move(it->second);
  done_.erase(it);
  guarded("answering a command", [&] { done(std::move(answer)); });
}

}  // namespace tavrel::host
