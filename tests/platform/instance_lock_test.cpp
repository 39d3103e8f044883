/*
 * Checks that InstanceLock::acquire lets one holder at a time keep a lock file created with mode
 * 0600, refusing both a second acquire in this process and a flock from another process, and
 * freeing the lock when the holder is destroyed. It also checks that a program started while the
 * lock is held has no descriptor of the lock file. Paths that are symlinks, dangling symlinks,
 * folders or FIFOs are refused without creating or changing any file. Each test works in a fresh
 * temp directory that TearDown removes.
 */
#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "platform/process.hpp"
#include "support/test_support.hpp"
#include "support/watchdog.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::make_temp_dir("tavrel-lock"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(InstanceLockTest, OneHolderAtATime) {
  const auto path = dir_ / kInstanceLockFileName;
  // The mask is cleared around acquire so the 0600 checked below is the mode acquire asks for
  // itself, not one narrowed by the process umask; it is restored at once so later files are
  // unaffected.
  const mode_t old_mask = ::umask(0);
  auto first = InstanceLock::acquire(path);
  ::umask(old_mask);
  ASSERT_TRUE(first) << first.error().message();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits of st_mode.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A second open of the file, as a second window would make, is refused.
  auto second = InstanceLock::acquire(path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), std::errc::resource_unavailable_try_again);
  // So is another process.
  auto other = run_program("flock", {"--nonblock", "--conflict-exit-code", "7", path.string(), "true"});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 7);

  // Released with its holder.
  { InstanceLock gone = std::move(*first); }
  EXPECT_TRUE(InstanceLock::acquire(path));
}

TEST_F(InstanceLockTest, NotInheritedByProgramsItStarts) {
  const auto path = dir_ / kInstanceLockFileName;
  auto lock = InstanceLock::acquire(path);
  ASSERT_TRUE(lock);
  // A started program (the open tool, or this program restarting itself)
  // holds no descriptor of the lock file.
  auto child = run_program("sh", {"-c", "for f in /proc/$$/fd/*; do [ \"$(readlink $f)\" = \"$0\" ] && exit 3; done; exit 0",
                                  path.string()});
  ASSERT_TRUE(child);
  EXPECT_EQ(child->status, 0);
}

TEST_F(InstanceLockTest, RefusesWhatIsNotItsOwnRegularFile) {
  std::ofstream(dir_ / "elsewhere") << "keep";
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* label;
    fs::path path;
  };
  fs::create_symlink(dir_ / "elsewhere", dir_ / "link");
  fs::create_symlink(dir_ / "missing", dir_ / "dangling");
  const Case cases[] = {
      {"symlink to a file", dir_ / "link"},
      {"dangling symlink", dir_ / "dangling"},
      {"folder", dir_ / "folder"},
      {"fifo", dir_ / "fifo"},
  };
  // A FIFO must not hold the caller up.
  const testing::Watchdog watchdog(std::chrono::seconds(120));
  for (const auto& c : cases) {
    auto lock = InstanceLock::acquire(c.path);
    EXPECT_FALSE(lock) << c.label;
  }
  // A refused dangling link must not have created its target, and the linked file must still read
  // "keep", so acquire neither creates nor truncates anything through a link.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  std::ifstream in(dir_ / "elsewhere");
  std::string content;
  in >> content;
  EXPECT_EQ(content, "keep");
}

}  // namespace
}  // namespace tavrel
