// The data folder's lock is the folder's own: another user's files beside
// it, or a parent the user may not write, neither refuse nor hold up the
// program. Each command runs in a driver process as another user than the
// test's (the suite changes user only as root).
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/command_fixtures.hpp"
#include "support/lock_table.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kPharmacist = 65534;  // the user whose data folder it is
constexpr uid_t kNeighbour = 65533;   // another user of the machine

struct Answer {
  bool ended = false;  // within a hang's limit
  int status = -1;
  std::string out;
};

class DataFolderOfAnotherUser : public testing::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "running a command as another user needs root";
    // The other user must be able to reach the test's folder.
    for (fs::path above = root().parent_path(); !above.empty(); above = above.parent_path()) {
      struct stat st {};
      if (::stat(above.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
        GTEST_SKIP() << "another user cannot pass " << above << " to reach the test's folder";
      }
      if (above == above.root_path()) break;
    }
    // A driver the pharmacist may run, in folders the pharmacist may pass.
    ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
    fs::create_directory(root() / "bin");
    cli_ = root() / "bin" / "tavrelorrin-cli";
    fs::copy_file(TAVREL_CLI_PATH, cli_);
    ASSERT_EQ(::chmod(cli_.c_str(), 0755), 0);
    stock_ = root() / "stock.csv";
    std::ofstream(stock_) << "薬品名,現在庫,単位,YJコード\nアムロジピン錠5mg,120,錠,2171022F1020\n";
    ASSERT_EQ(::chmod(stock_.c_str(), 0644), 0);
  }

  // A folder of `owner`'s with `mode`.
  static fs::path folder(const fs::path& path, uid_t owner, mode_t mode) {
    fs::create_directory(path);
    EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }

  // The driver run as the pharmacist with `xdg` as XDG_DATA_HOME.
  Answer run_as_pharmacist(const fs::path& xdg, const std::string& command, const std::string& payload) {
    const fs::path out = root() / "answer";
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string cli = cli_.string();
    std::vector<std::string> args{cli, command, payload};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env{"XDG_DATA_HOME=" + xdg.string(), "HOME=" + xdg.string(), "LANG=C.UTF-8"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(fd, STDOUT_FILENO);
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kPharmacist, kPharmacist, kPharmacist) != 0 ||
          ::setresuid(kPharmacist, kPharmacist, kPharmacist) != 0) {
        ::_exit(126);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(fd);
    Answer answer;
    int status = 0;
    answer.ended = testing::poll_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    if (!answer.ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return answer;
    }
    answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out);
    std::getline(in, answer.out, '\0');
    return answer;
  }

  // Every kind of use: a read, an import, a reset; each must answer.
  void expect_every_use_works(const fs::path& xdg) {
    struct Use {
      const char* command;
      std::string payload;
      const char* answer_begins;
    };
    const Use uses[] = {
        {"get_receipt_datasets", "null", "[]"},
        {"import_stock_snapshot_command",
         Json{{"request", {{"filePath", stock_}, {"columnMapping", testing::inferred_stock_mapping(stock_)}}}}.dump(), "{"},
        {"get_stock_snapshots", "null", "[{"},
        {"reset_business_diagnosis_data", "null", ""},
    };
    for (const Use& use : uses) {
      SCOPED_TRACE(use.command);
      const Answer answer = run_as_pharmacist(xdg, use.command, use.payload);
      ASSERT_TRUE(answer.ended) << "the command waited on another user's file";
      EXPECT_EQ(answer.status, 0) << answer.out;
      EXPECT_TRUE(answer.out.starts_with(use.answer_begins)) << answer.out;
    }
  }

  fs::path cli_;
  fs::path stock_;
};

TEST_F(DataFolderOfAnotherUser, InAParentTheUserCannotWrite) {
  const fs::path parent = folder(root() / "system", 0, 0755);
  // With no data folder, a read answers "nothing stored" and makes nothing.
  const Answer none = run_as_pharmacist(parent, "get_receipt_datasets", "null");
  EXPECT_EQ(none.status, 0) << none.out;
  EXPECT_EQ(none.out, "[]\n");
  EXPECT_TRUE(fs::is_empty(parent));

  folder(parent / "tavrelorrin", kPharmacist, 0700);
  expect_every_use_works(parent);
  EXPECT_EQ(testing::file_names_in(parent), std::vector<std::string>{"tavrelorrin"});
}

TEST_F(DataFolderOfAnotherUser, InASharedParentBesideAnotherUsersFile) {
  const fs::path parent = folder(root() / "shared", 0, 01777);
  folder(parent / "tavrelorrin", kPharmacist, 0700);
  const fs::path theirs = parent / "tavrelorrin.lock";
  std::ofstream(theirs) << "";
  ASSERT_EQ(::chown(theirs.c_str(), kNeighbour, kNeighbour), 0);
  for (mode_t mode : {0644, 0666}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(theirs.c_str(), mode), 0);
    // Held by its owner all the while.
    const int held = ::open(theirs.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    expect_every_use_works(parent);
    ::close(held);
  }
}

}  // namespace
}  // namespace tavrel
