// The store lock: a file beside the store, held by one opening at a time,
// taken again for free by the thread that holds it; and a folder's own lock,
// taken shared by many or exclusively by one, whatever path leads there.
#include "platform/store_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "support/lock_table.hpp"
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

// Whether another opening of the folder could take its lock now.
bool folder_free_for_others(const fs::path& folder, int operation = LOCK_EX) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool got = ::flock(fd, operation | LOCK_NB) == 0;
  ::close(fd);
  return got;
}

TEST(FolderLock, SharedBesideSharedExclusiveAloneWhicheverPathLeadsThere) {
  const fs::path dir = testing::make_temp_dir("tavrel-store-lock");
  const fs::path folder = dir / "data";
  const fs::path link = dir / "link";
  fs::create_directory(folder);
  fs::create_directory_symlink(folder, link);
  {
    auto shared = StoreLock::acquire_folder(folder, LockMode::shared);
    ASSERT_TRUE(shared);
    EXPECT_TRUE(folder_free_for_others(link, LOCK_SH));
    EXPECT_FALSE(folder_free_for_others(link, LOCK_EX));
    {
      auto again = StoreLock::acquire_folder(link, LockMode::shared);  // the same folder by another path
      ASSERT_TRUE(again);
    }
    // Waiting for it exclusively would wait on itself.
    auto upgrade = StoreLock::acquire_folder(link, LockMode::exclusive);
    ASSERT_FALSE(upgrade);
    EXPECT_EQ(upgrade.error(), std::errc::resource_deadlock_would_occur);
    EXPECT_FALSE(folder_free_for_others(folder, LOCK_EX));  // still held shared
    EXPECT_TRUE(folder_free_for_others(folder, LOCK_SH));
  }
  EXPECT_TRUE(folder_free_for_others(folder, LOCK_EX));
  {
    auto exclusive = StoreLock::acquire_folder(link, LockMode::exclusive);
    ASSERT_TRUE(exclusive);
    EXPECT_FALSE(folder_free_for_others(folder, LOCK_SH));
    {
      // A reset running a step that takes the lock shared goes on.
      auto inner = StoreLock::acquire_folder(folder, LockMode::shared);
      ASSERT_TRUE(inner);
    }
    EXPECT_FALSE(folder_free_for_others(folder, LOCK_SH));  // the outer holder still has it
  }
  EXPECT_TRUE(folder_free_for_others(folder, LOCK_EX));
  EXPECT_EQ(testing::file_names_in(dir), (std::vector<std::string>{"data", "link"}));  // nothing made beside it
  EXPECT_TRUE(fs::is_empty(folder));                                                  // nor inside
  EXPECT_EQ(StoreLock::acquire_folder(dir / "missing", LockMode::shared).error(), std::errc::no_such_file_or_directory);
  fs::remove_all(dir);
}

TEST(FolderLock, AWaiterLocksTheFolderThePathLeadsToOnceItsTurnComes) {
  const fs::path dir = testing::make_temp_dir("tavrel-store-lock");
  const fs::path folder = dir / "data";
  fs::create_directory(folder);
  std::optional<StoreLock> held(*StoreLock::acquire_folder(folder, LockMode::exclusive));
  std::atomic<bool> started = false;
  bool got = false, old_free = false, new_free = true;
  std::thread other([&] {
    started = true;
    auto lock = StoreLock::acquire_folder(folder, LockMode::shared);
    got = lock.has_value();
    old_free = folder_free_for_others(dir / "old", LOCK_EX);
    new_free = folder_free_for_others(folder, LOCK_EX);
  });
  // The other thread waits in the kernel's table ("->" under our lock).
  ASSERT_TRUE(testing::poll_until([&] { return started && testing::waits_for_flock(::getpid(), folder); }));
  // Replaced while it waits: it must lock the new folder, not the old one.
  fs::rename(folder, dir / "old");
  fs::create_directory(folder);
  held.reset();
  other.join();
  EXPECT_TRUE(got);
  EXPECT_TRUE(old_free);
  EXPECT_FALSE(new_free);
  EXPECT_TRUE(folder_free_for_others(folder, LOCK_EX));  // released with its thread's holder
  fs::remove_all(dir);
}

// Whoever holds the folder too, the folders made to lock it go once they are
// done, unless something is stored: the holder that made them waits for them.
TEST(FolderLock, FoldersMadeToBeLockedGoWhenLeftEmptyOnceUnheld) {
  const fs::path dir = testing::make_temp_dir("tavrel-store-lock");
  const fs::path above = dir / "above";
  const fs::path folder = above / "data";
  const std::vector<fs::path> made{folder, above};  // deepest first
  struct Case {
    const char* label;
    bool file_inside;
    bool held_elsewhere;
    bool stored_meanwhile;  // by the other holder, while this one waits
    bool removed;
  };
  const Case cases[] = {
      {"left empty", false, false, false, true},
      {"something stored", true, false, false, false},
      {"another holder: removed once it is done", false, true, false, true},
      {"another holder stores something", false, true, true, false},
      {"something stored beside another holder: no waiting", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::create_directories(folder);
    if (c.file_inside) std::ofstream(folder / "settings.json") << "{}";
    const int other = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (c.held_elsewhere) ASSERT_EQ(::flock(other, LOCK_SH), 0);
    // A holder of its own thread: the lock is the thread's.
    std::atomic<bool> done = false;
    std::thread holder([&] {
      if (auto lock = StoreLock::acquire_folder(folder, LockMode::shared)) lock->release_removing_empty(made);
      done = true;
    });
    if (c.held_elsewhere && !c.file_inside) {
      EXPECT_TRUE(testing::poll_until([&] { return testing::waits_for_flock(::getpid(), folder); }));
      EXPECT_TRUE(fs::exists(folder));
      if (c.stored_meanwhile) std::ofstream(folder / "settings.json") << "{}";
    } else {
      EXPECT_TRUE(testing::poll_until([&] { return done.load(); }));
    }
    ::close(other);
    holder.join();
    EXPECT_EQ(fs::exists(above), !c.removed);
    EXPECT_TRUE(c.removed || folder_free_for_others(folder, LOCK_EX));  // released either way
    fs::remove_all(above);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrel
