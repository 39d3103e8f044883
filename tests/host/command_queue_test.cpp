/*
 * Checks that CommandQueue runs submitted commands one at a time in arrival order while submit
 * returns at once, and that it hands each answer to the Post callback it was built with. Inbox
 * stands in for the submitting thread's event loop: it holds deliveries until the test runs them
 * on its own thread. ReleaseProbe, captured in an answer callback, records the thread that
 * destroys that callback. Further tests cover a command that throws, stop, and drop_waiting.
 */
#include "host/command_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace tavrel::host {
namespace {

using namespace std::chrono_literals;

// The submitting thread's event loop: deliveries wait here until the test
// runs them, on the test's own thread.
class Inbox {
 public:
  // Only queues the delivery and wakes run_until, so no answer callback runs until the test thread
  // drains the inbox.
  CommandQueue::Post poster() {
    return [this](std::function<void()> deliver) {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(deliver));
      wake_.notify_one();
    };
  }

  // Runs deliveries until `done` holds; false after 60 s.
  bool run_until(const std::function<bool()>& done) {
    // A single deadline covers the whole loop, not each delivery.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      std::function<void()> next;
      {
        std::unique_lock lock(mutex_);
        // With the predicate, this returns false only when the inbox is still empty at the
        // deadline.
        if (!wake_.wait_until(lock, deadline, [&] { return !waiting_.empty(); })) return false;
        next = std::move(waiting_.front());
        waiting_.pop_front();
      }
      // Runs outside the lock, so a post arriving meanwhile can still take the mutex.
      next();
    }
    return true;
  }

  // Runs only the deliveries already waiting and never blocks for new ones.
  void run_waiting() {
    std::deque<std::function<void()>> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(waiting_);
    }
    for (auto& d : all) d();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> waiting_;
};

// Notes the thread on which it is released, as a reply's JS context would care.
struct ReleaseProbe {
  // Not owned: the vector must outlive every probe.
  std::vector<std::thread::id>* released;
  ~ReleaseProbe() { released->push_back(std::this_thread::get_id()); }
};

// Commands add entries from another thread while the test reads them, hence the mutex.
class Log {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

TEST(CommandQueue, OneAtATimeInArrivalOrderAnsweredOnTheSubmittingThread) {
  Inbox inbox;
  CommandQueue queue(inbox.poster());
  Log log;
  std::vector<std::string> answers;
  std::vector<std::thread::id> answered_on;
  std::vector<std::thread::id> released_on;
  // The first command is the longest, so any overlap or reordering would put "start 1" before "end
  // 0" in the log.
  const std::vector<std::chrono::milliseconds> durations = {150ms, 0ms, 40ms, 0ms};
  for (std::size_t i = 0; i < durations.size(); ++i) {
    // After this iteration only the answer callback holds the probe, so its release time and
    // thread are those of the callback's destruction.
    auto probe = std::make_shared<ReleaseProbe>(&released_on);
    queue.submit(
        [&log, i, d = durations[i]] {
          log.add("start " + std::to_string(i));
          std::this_thread::sleep_for(d);
          log.add("end " + std::to_string(i));
          return CommandAnswer{true, std::to_string(i)};
        },
        [&, probe](CommandAnswer a) {
          answers.push_back(a.json);
          answered_on.push_back(std::this_thread::get_id());
        });
  }
  ASSERT_TRUE(inbox.run_until([&] { return answers.size() == durations.size(); }));
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"start 0", "end 0", "start 1", "end 1", "start 2", "end 2",
                                                     "start 3", "end 3"}));
  EXPECT_EQ(answers, (std::vector<std::string>{"0", "1", "2", "3"}));
  const auto here = std::this_thread::get_id();
  EXPECT_EQ(answered_on, std::vector<std::thread::id>(durations.size(), here));
  EXPECT_EQ(released_on, std::vector<std::thread::id>(durations.size(), here));
}

TEST(CommandQueue, SubmittingNeverWaitsForTheCommand) {
  Inbox inbox;
  CommandQueue queue(inbox.poster());
  std::promise<void> go;
  auto released = go.get_future().share();
  std::optional<CommandAnswer> answer;
  // The command reports ok only if go is set within 10 s, which cannot happen if submit waits for
  // the command to finish.
  queue.submit([released] { return CommandAnswer{released.wait_for(10s) == std::future_status::ready, "null"}; },
               [&](CommandAnswer a) { answer = a; });
  // Reached only because submit returned while the command still waits.
  go.set_value();
  ASSERT_TRUE(inbox.run_until([&] { return answer.has_value(); }));
  EXPECT_TRUE(answer->ok);
}

TEST(CommandQueue, AThrowingCommandAnswersAnErrorAndTheNextStillRuns) {
  Inbox inbox;
  CommandQueue queue(inbox.poster());
  std::vector<CommandAnswer> answers;
  queue.submit([]() -> CommandAnswer { throw std::runtime_error("boom"); },
               [&](CommandAnswer a) { answers.push_back(a); });
  queue.submit([] { return CommandAnswer{true, "1"}; }, [&](CommandAnswer a) { answers.push_back(a); });
  ASSERT_TRUE(inbox.run_until([&] { return answers.size() == 2; }));
  EXPECT_FALSE(answers[0].ok);
  // A throwing command gets a fixed message as a quoted JSON string with ok false.
  EXPECT_EQ(answers[0].json, "\"コマンドの実行中に予期しないエラーが発生しました。\"");
  EXPECT_TRUE(answers[1].ok);
}

TEST(CommandQueue, StopFinishesTheRunningCommandAndDropsTheWaiting) {
  Inbox inbox;
  CommandQueue queue(inbox.poster());
  Log log;
  std::promise<void> started;
  auto started_future = started.get_future();
  int answered = 0;
  std::vector<std::thread::id> released_on;
  queue.submit(
      [&] {
        log.add("start 0");
        started.set_value();
        std::this_thread::sleep_for(100ms);
        log.add("end 0");
        return CommandAnswer{true, "0"};
      },
      [&](CommandAnswer) { ++answered; });
  auto probe = std::make_shared<ReleaseProbe>(&released_on);
  queue.submit(
      [&] {
        log.add("start 1");
        return CommandAnswer{true, "1"};
      },
      [&, probe](CommandAnswer) { ++answered; });
  // Now only the second command's answer callback keeps the probe alive.
  probe.reset();
  ASSERT_EQ(started_future.wait_for(10s), std::future_status::ready);
  // stop is called while command 0 sleeps; the log read right after shows it waits for that
  // command to end and never starts command 1.
  queue.stop();
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"start 0", "end 0"}));
  // The dropped command's callback is released on the calling thread during stop.
  EXPECT_EQ(released_on, std::vector<std::thread::id>{std::this_thread::get_id()});
  // The finished command's answer arrives after the stop and goes nowhere.
  inbox.run_waiting();
  EXPECT_EQ(answered, 0);
  // A second stop after the first is expected to return.
  queue.stop();
}

// Closing the window drops what waits while a command runs; the running one
// finishes and is answered, and nothing submitted afterwards runs.
TEST(CommandQueue, DroppingTheWaitingLetsTheRunningOneFinishAndTakesNoMore) {
  Inbox inbox;
  CommandQueue queue(inbox.poster());
  Log log;
  std::promise<void> started;
  std::promise<void> go;
  auto released = go.get_future().share();
  std::vector<std::string> answers;
  std::vector<std::thread::id> released_on;
  auto command = [&](std::string tag) {
    return [&log, tag] {
      log.add("start " + tag);
      return CommandAnswer{true, tag};
    };
  };
  queue.submit(
      [&] {
        log.add("start running");
        started.set_value();
        released.wait();
        log.add("end running");
        return CommandAnswer{true, "running"};
      },
      [&](CommandAnswer a) { answers.push_back(a.json); });
  auto probe = std::make_shared<ReleaseProbe>(&released_on);
  queue.submit(command("waiting"), [&, probe](CommandAnswer a) { answers.push_back(a.json); });
  probe.reset();
  ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  // Called while the first command blocks on go, so "waiting" is still queued and gets dropped.
  queue.drop_waiting();
  // Submitted after the drop, this must never run.
  queue.submit(command("later"), [&](CommandAnswer a) { answers.push_back(a.json); });
  go.set_value();
  ASSERT_TRUE(inbox.run_until([&] { return !answers.empty(); }));
  queue.stop();
  // Drains any answer posted after the stop so that a late callback would show up in answers.
  inbox.run_waiting();
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"start running", "end running"}));
  EXPECT_EQ(answers, std::vector<std::string>{"running"});
  EXPECT_EQ(released_on, std::vector<std::thread::id>{std::this_thread::get_id()});
}

}  // namespace
}  // namespace tavrel::host
