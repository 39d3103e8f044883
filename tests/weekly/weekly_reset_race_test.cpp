// A weekly run in one driver process and a reset in another, the reset
// started at several points of the run: the run comes wholly before or
// wholly after the reset. So a reset that answered leaves nothing written
// with the old key (the pharmacy's own files are still its own), a run fails
// only as it would have alone (no stock snapshot after the key reset), and a
// failed run leaves no dataset.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/driver_processes.hpp"
#include "support/lock_table.hpp"
#include "support/test_support.hpp"
#include "weekly/weekly_run_fixture.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoStock = "現在庫CSVが未インポートです。";
constexpr const char* kOtherPharmacy = "異なる薬局";

// A driver process started now, its answer going to a file.
struct Driver {
  pid_t pid = -1;
  fs::path out;

  // `xdg`, when given, is the driver's XDG_DATA_HOME.
  static Driver start(const std::string& command, const std::string& payload, fs::path out,
                      const fs::path& xdg = {}) {
    std::vector<std::string> args{testing::driver(), command, payload};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (xdg.empty() || !std::string_view(*e).starts_with("XDG_DATA_HOME=")) env.emplace_back(*e);
    }
    if (!xdg.empty()) env.push_back("XDG_DATA_HOME=" + xdg.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(quiet, STDERR_FILENO);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(fd);
    ::close(quiet);
    return Driver{pid, std::move(out)};
  }

  bool ended() const {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
  }

  testing::DriverOutcome finish() const {
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(out, std::ios::binary);
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, std::string(std::istreambuf_iterator<char>(in), {})};
  }
};

class WeeklyResetRace : public testing::WeeklyRunTest {
 protected:
  std::size_t stored_in(const char* store) const {
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data_dir() / store, ec)) {
      count += entry.path().extension() == ".json";
    }
    return count;
  }
  std::size_t stored_datasets() const { return stored_in("receipt_datasets"); }
};

TEST_F(WeeklyResetRace, ARunComesWhollyBeforeOrAfterAReset) {
  const Json weekly = request(own_files());
  const std::string run_payload = Json{{"request", weekly}}.dump();
  const std::string quality_payload = Json{{"request", weekly["prediction"]}}.dump();
  struct Race {
    const char* reset;
    const char* payload;
    double offset_seconds;  // after the run's start
  };
  const Race races[] = {
      {"reset_inventory_prediction_data", R"({"regenerateKey":true})", 0.05},
      {"reset_business_diagnosis_data", "null", 0.15},
      {"reset_inventory_prediction_data", R"({"regenerateKey":true})", 0.3},
      {"reset_business_diagnosis_data", "null", 0.6},
  };
  for (const auto& race : races) {
    SCOPED_TRACE(std::string(race.reset) + " at " + std::to_string(race.offset_seconds) + " s");
    ASSERT_TRUE(call("reset_business_diagnosis_data").ok);
    import_stock();

    const Driver run = Driver::start("run_weekly_cockpit", run_payload, root() / "run_answer");
    // The offset only moves the reset to another point of the run; nothing
    // below depends on where it falls.
    std::this_thread::sleep_for(std::chrono::duration<double>(race.offset_seconds));
    const auto reset = Driver::start(race.reset, race.payload, root() / "reset_answer").finish();
    const auto ran = run.finish();

    EXPECT_TRUE(reset.ok) << reset.answer;
    if (!ran.ok) {
      // Only the key reset, when it came first, takes away what the run needs.
      EXPECT_NE(ran.answer.find(kNoStock), std::string::npos) << ran.answer;
      EXPECT_EQ(stored_datasets(), 0u);
    }
    const auto quality = call("analyze_inventory_data_quality", quality_payload);
    ASSERT_TRUE(quality.ok) << quality.json;
    EXPECT_EQ(quality.json.find(kOtherPharmacy), std::string::npos) << "own files refused: " << quality.json;
  }
}

// One data folder reached through two links (two XDG_DATA_HOME values): a
// reset through one waits for a run through the other, which is stopped
// while it holds the folder, until the run has ended; the reset then leaves
// nothing of the run.
TEST_F(WeeklyResetRace, OneFolderThroughTwoLinksIsOneLock) {
  const std::string run_payload = Json{{"request", request(own_files())}}.dump();
  import_stock();
  const fs::path one = root() / "one";
  const fs::path two = root() / "two";
  for (const auto& xdg : {one, two}) {
    fs::create_directory(xdg);
    fs::create_directory_symlink(data_dir(), xdg / "tavrelorrin");
  }

  // The run, stopped while it holds the data folder (caught again should it
  // end before it is seen holding it).
  std::optional<Driver> run;
  for (int attempt = 0; attempt < 5 && !run; ++attempt) {
    Driver started = Driver::start("run_weekly_cockpit", run_payload, root() / "run_answer", one);
    bool stopped = false;
    ASSERT_TRUE(testing::poll_until([&] {
      if (started.ended()) return true;
      if (!testing::holds_flock(started.pid, data_dir())) return false;
      ::kill(started.pid, SIGSTOP);
      int status = 0;
      ::waitpid(started.pid, &status, WUNTRACED);
      if (WIFSTOPPED(status) && testing::holds_flock(started.pid, data_dir())) return stopped = true;
      ::kill(started.pid, SIGCONT);
      return false;
    }));
    if (stopped) {
      run = started;
    } else {
      started.finish();
      ASSERT_TRUE(call("reset_business_diagnosis_data").ok);
    }
  }
  ASSERT_TRUE(run) << "the run never held the data folder";

  const Driver reset = Driver::start("reset_inventory_prediction_data", R"({"regenerateKey":true})",
                                     root() / "reset_answer", two);
  ASSERT_TRUE(testing::poll_until([&] { return testing::waits_for_flock(reset.pid, data_dir()) || reset.ended(); }));
  EXPECT_FALSE(reset.ended()) << "the reset did not wait for the run";
  ::kill(run->pid, SIGCONT);
  const auto ran = run->finish();
  const auto reset_answer = reset.finish();
  EXPECT_TRUE(ran.ok) << ran.answer;
  EXPECT_TRUE(reset_answer.ok) << reset_answer.answer;
  for (const char* store : {"receipt_datasets", "inventory_predictions", "weekly_cockpit", "stock_snapshots"}) {
    EXPECT_EQ(stored_in(store), 0u) << store;
  }
  EXPECT_EQ(testing::file_names_in(one), std::vector<std::string>{"tavrelorrin"});  // nothing beside the links
  EXPECT_EQ(testing::file_names_in(two), std::vector<std::string>{"tavrelorrin"});
}

}  // namespace
}  // namespace tavrel
