// Commands on a fresh install, many at once in driver processes and one in
// this process as the window would: whoever made the data folder to lock it,
// reads that find nothing stored leave no folder behind.
#include <string>
#include <vector>

#include "support/driver_processes.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

class FreshDataFolder : public testing::DataDirTest {};

TEST_F(FreshDataFolder, ReadsRacingLeaveNothingBehind) {
  struct Read {
    const char* command;
    const char* answer;
  };
  const Read reads[] = {
      {"get_receipt_datasets", "[]\n"},
      {"get_stock_snapshots", "[]\n"},
      {"get_inventory_prediction_snapshots", "[]\n"},
      {"get_latest_weekly_cockpit", "null\n"},
  };
  constexpr int kRounds = 6;
  const int processes = std::max(testing::process_count(), 20);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const fs::path work = root() / ("round" + std::to_string(round));
    fs::create_directory(work);
    // Neither the data folder nor the XDG_DATA_HOME it lies in is there.
    const fs::path xdg = work / "xdg";
    ASSERT_EQ(::setenv("XDG_DATA_HOME", xdg.c_str(), 1), 0);
    std::vector<testing::DriverCall> calls;
    for (int i = 0; i < processes; ++i) calls.push_back({reads[i % std::size(reads)].command, "null"});
    const auto outcomes = testing::run_calls_together(
        calls, [&] { EXPECT_EQ(call("get_receipt_datasets").json, "[]"); }, work);
    for (int i = 0; i < processes; ++i) {
      EXPECT_TRUE(outcomes[i].ok) << calls[i].command << ": " << outcomes[i].answer;
      EXPECT_EQ(outcomes[i].answer, reads[i % std::size(reads)].answer) << calls[i].command;
    }
    EXPECT_FALSE(fs::exists(xdg)) << testing::file_names_in(xdg).size() << " names left in it";
  }
}

}  // namespace
}  // namespace tavrel
