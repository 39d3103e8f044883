// The store lock: a file beside the store, held by one opening at a time,
// taken again for free by the thread that holds it.
#include "platform/store_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>

#include "support/test_support.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// Whether another opening could take the lock now.
bool free_for_others(const fs::path& lock_file) {
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool got = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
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

}  // namespace
}  // namespace tavrel
