// The data folder's lock is the folder's own: another user's files beside
// it, or a parent the user may not write, neither refuse nor hold up the
// program; a data folder another user owns or may open is refused, and a
// lock that cannot be taken says why. Each command runs in a driver process
// as another user than the test's (the suite changes user only as root).
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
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
  // With no data folder, nor an XDG_DATA_HOME folder to hold it, a read
  // answers "nothing stored" and makes nothing.
  for (const fs::path& xdg : {parent, parent / "xdg", parent / "xdg" / "deeper"}) {
    SCOPED_TRACE(xdg);
    for (const char* read : {"get_receipt_datasets", "get_stock_snapshots"}) {
      const Answer none = run_as_pharmacist(xdg, read, "null");
      EXPECT_EQ(none.status, 0) << none.out;
      EXPECT_EQ(none.out, "[]\n");
    }
    EXPECT_TRUE(fs::is_empty(parent));
  }

  folder(parent / "tavrelorrin", kPharmacist, 0700);
  expect_every_use_works(parent);
  EXPECT_EQ(testing::file_names_in(parent), std::vector<std::string>{"tavrelorrin"});
}

// Another user could hold the lock of a folder they own or may open, so that
// every command waited for ever, or plant files in it, or read what is
// stored: such a folder is refused at once, whatever leads there, and left
// as it stands.
TEST_F(DataFolderOfAnotherUser, AFolderAnotherUserOwnsOrMayOpenIsRefused) {
  const fs::path home = folder(root() / "home", kPharmacist, 0700);
  const fs::path shared_xdg = folder(root() / "shared", 0, 01777);
  const std::string other_owner = "ほかのユーザーが所有しているため、使用できません。";
  const std::string open_to_others = "ほかのユーザーも開ける共有フォルダのため、使用できません。";
  struct Case {
    const char* label;
    fs::path xdg;
    fs::path target;  // the folder the data folder is or leads to
    uid_t owner;
    mode_t mode;
    bool linked;
    std::string why;
  };
  const Case cases[] = {
      {"made first by another user in a shared XDG_DATA_HOME", shared_xdg, shared_xdg / "tavrelorrin", kNeighbour,
       0777, false, other_owner},
      {"the same, closed", shared_xdg, shared_xdg / "tavrelorrin", kNeighbour, 0700, false, other_owner},
      {"a link to a shared folder of the system's", home, root() / "tmp", 0, 01777, true, other_owner},
      {"a link to a shared folder of the user's own", home, root() / "own-shared", kPharmacist, 01777, true,
       open_to_others},
      {"a link to a sticky folder of the user's others may read", home, root() / "own-sticky", kPharmacist, 01755,
       true, open_to_others},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path data = c.xdg / "tavrelorrin";
    folder(c.target, c.owner, c.mode);
    if (c.linked) fs::create_directory_symlink(c.target, data);
    // Held by another user all the while.
    const int held = ::open(c.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string refusal = "{\"code\":\"PERMISSION_DENIED\",\"message\":\"データフォルダ「" + data.string() +
                                "」は" + c.why +
                                "このフォルダ（リンクの場合はリンク）の名前を変えるか移動してから、もう一度実行してください。\"}\n";
    for (const char* command :
         {"get_receipt_datasets", "get_settings", "reset_business_diagnosis_data", "get_latest_weekly_cockpit"}) {
      SCOPED_TRACE(command);
      const Answer answer = run_as_pharmacist(c.xdg, command, "null");
      ASSERT_TRUE(answer.ended) << "the command waited on another user's lock";
      EXPECT_EQ(answer.status, 1);
      EXPECT_EQ(answer.out, refusal);
    }
    const Answer import = run_as_pharmacist(
        c.xdg, "import_stock_snapshot_command",
        Json{{"request", {{"filePath", stock_}, {"columnMapping", testing::inferred_stock_mapping(stock_)}}}}.dump());
    EXPECT_EQ(import.out, refusal);
    ::close(held);
    // Nothing changed in it, nothing put in it.
    struct stat st {};
    ASSERT_EQ(::stat(c.target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_TRUE(fs::is_empty(c.target));
    fs::remove(data);
    fs::remove(c.target);
  }
}

// A data folder that is there but cannot be locked: the message says why and
// what to do.
TEST_F(DataFolderOfAnotherUser, ALockThatCannotBeTakenSaysWhy) {
  const fs::path home = folder(root() / "home", kPharmacist, 0700);
  const fs::path data = home / "tavrelorrin";
  struct Case {
    const char* label;
    std::function<void()> make;
    std::string message;
  };
  const Case cases[] = {
      {"a file at the folder's name",
       [&] {
         std::ofstream(data) << "";
         ASSERT_EQ(::chown(data.c_str(), kPharmacist, kPharmacist), 0);
       },
       "データフォルダをロックできませんでした。データフォルダの場所「" + data.string() +
           "」にフォルダではないファイルがあります。このファイルの名前を変えるか移動してから、もう一度実行してください。"},
      {"a folder of the user's the user may not open", [&] { folder(data, kPharmacist, 0); },
       "データフォルダをロックできませんでした。データフォルダ「" + data.string() +
           "」を開く権限がありません。フォルダの所有者とアクセス権を確認してから、もう一度実行してください。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.make();
    const Answer answer = run_as_pharmacist(home, "get_receipt_datasets", "null");
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.out, "{\"code\":\"OUTPUT_WRITE_FAILED\",\"message\":\"" + c.message + "\"}\n");
    fs::remove(data);
  }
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
