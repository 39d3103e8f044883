// A weekly run in one driver process and a reset in another, the reset
// started at several points of the run: the run comes wholly before or
// wholly after the reset. So a reset that answered leaves nothing written
// with the old key (the pharmacy's own files are still its own), a run fails
// only as it would have alone (no stock snapshot after the key reset), and a
// failed run leaves no dataset.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/driver_processes.hpp"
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

  static Driver start(const std::string& command, const std::string& payload, fs::path out) {
    std::vector<std::string> args{testing::driver(), command, payload};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(quiet, STDERR_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fd);
    ::close(quiet);
    return Driver{pid, std::move(out)};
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
  std::size_t stored_datasets() const {
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data_dir() / "receipt_datasets", ec)) {
      count += entry.path().extension() == ".json";
    }
    return count;
  }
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

}  // namespace
}  // namespace tavrel
