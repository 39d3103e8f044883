// The store lock: a file beside the store, held by one opening at a time,
// taken again for free by the thread that holds it; and a lock file taken
// shared by many or exclusively by one.
#include "platform/store_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "support/test_support.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// Whether another opening (another process, or another thread) could take
// the lock now, exclusively or shared.
bool free_for_others(const fs::path& lock_file, int operation = LOCK_EX) {
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool got = ::flock(fd, operation | LOCK_NB) == 0;
  ::close(fd);
  return got;
}

TEST(StoreLock, HeldUntilItsLastHolderEnds) {
  const fs::path dir = testing::make_temp_dir("tavrel-store-lock");
  EXPECT_EQ(store_lock_path(dir / "weekly_cockpit"), dir / "weekly_cockpit.lock");
  EXPECT_EQ(store_lock_path(dir / "weekly_cockpit/"), dir / "weekly_cockpit.lock");
  EXPECT_EQ(store_lock_path(dir / "settings.json"), dir / "settings.json.lock");

  const fs::path store = dir / "data" / "weekly_cockpit";  // neither folder exists yet
  const fs::path file = store_lock_path(store);
  {
    auto outer = StoreLock::acquire(store);
    ASSERT_TRUE(outer);
    EXPECT_FALSE(free_for_others(file));
    {
      auto inner = StoreLock::acquire(store);  // a reset clearing through the store's own operation
      ASSERT_TRUE(inner);
      std::optional<StoreLock> moved(std::move(*inner));
    }
    EXPECT_FALSE(free_for_others(file));  // the outer holder still has it
  }
  EXPECT_TRUE(free_for_others(file));
  EXPECT_FALSE(fs::exists(store));  // only the lock file is made

  // Something other than a regular file at the lock's name is refused.
  const fs::path odd = dir / "odd";
  fs::create_directories(store_lock_path(odd));
  EXPECT_FALSE(StoreLock::acquire(odd));
  fs::remove_all(dir);
}

TEST(StoreLock, SharedBesideSharedExclusiveAlone) {
  const fs::path dir = testing::make_temp_dir("tavrel-store-lock");
  const fs::path file = dir / "data" / "data_folder.lock";
  {
    auto shared = StoreLock::acquire_file(file, LockMode::shared);
    ASSERT_TRUE(shared);
    EXPECT_TRUE(free_for_others(file, LOCK_SH));
    EXPECT_FALSE(free_for_others(file, LOCK_EX));
    {
      auto again = StoreLock::acquire_file(file, LockMode::shared);
      ASSERT_TRUE(again);
    }
    // Waiting for it exclusively would wait on itself.
    auto upgrade = StoreLock::acquire_file(file, LockMode::exclusive);
    ASSERT_FALSE(upgrade);
    EXPECT_EQ(upgrade.error(), std::errc::resource_deadlock_would_occur);
    EXPECT_FALSE(free_for_others(file, LOCK_EX));  // still held shared
    EXPECT_TRUE(free_for_others(file, LOCK_SH));
  }
  EXPECT_TRUE(free_for_others(file, LOCK_EX));
  {
    auto exclusive = StoreLock::acquire_file(file, LockMode::exclusive);
    ASSERT_TRUE(exclusive);
    EXPECT_FALSE(free_for_others(file, LOCK_SH));
    {
      // A reset running a step that takes the lock shared goes on.
      auto inner = StoreLock::acquire_file(file, LockMode::shared);
      ASSERT_TRUE(inner);
    }
    EXPECT_FALSE(free_for_others(file, LOCK_SH));  // the outer holder still has it
  }
  EXPECT_TRUE(free_for_others(file, LOCK_EX));
  fs::remove_all(dir);
}

TEST(StoreLock, AnotherThreadWaitsForTheExclusiveHolder) {
  const fs::path dir = testing::make_temp_dir("tavrel-store-lock");
  const fs::path file = dir / "data_folder.lock";
  std::atomic<bool> waiting = false;
  std::atomic<bool> released = false;
  std::atomic<bool> got_after_release = false;
  std::optional<StoreLock> held(*StoreLock::acquire_file(file, LockMode::exclusive));
  std::thread other([&] {
    waiting = true;
    auto shared = StoreLock::acquire_file(file, LockMode::shared);
    got_after_release = shared && released;
  });
  while (!waiting) std::this_thread::yield();
  // Gives the other thread time to reach the lock; it must wait whatever
  // the time.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  released = true;
  held.reset();
  other.join();
  EXPECT_TRUE(got_after_release);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrel
