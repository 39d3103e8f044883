// Writes from several processes at once: driver processes held at one
// barrier and released together, with this process writing beside them as
// the window would; every write answered as done must be stored.
#include <functional>
#include <string>
#include <vector>

#include "orders/preferred_packages.hpp"
#include "seasonality/seasonal_corrections.hpp"
#include "support/driver_processes.hpp"
#include "support/test_support.hpp"
#include "weekly/weekly_commands.hpp"
#include "weekly/weekly_store.hpp"
#include "weekly/weekly_fixtures.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

using testing::process_count;
using testing::run_together;

class ConcurrentWrites : public testing::DataDirTest {};

// Each index names its own drug key ("yj:K0", "yj:K1", …), so no two writers touch the same row,
// drug or correction, and the index equal to `processes` is kept for this process's own write.
std::string key_of(int i) { return "yj:K" + std::to_string(i); }

TEST_F(ConcurrentWrites, EveryAcknowledgedWriteIsStored) {
  // Driver processes started together; this process writes once more beside them, so each case
  // expects processes + 1 stored writes.
  const int processes = process_count();
  struct Case {
    const char* label;
    std::string command;
    std::function<void()> prepare;
    std::function<std::string(int)> payload;
    std::function<void()> window;  // this process's own write beside them
    std::function<int()> stored;   // how many of the writes are there
  };
  const fs::path runs = data_dir() / "weekly_cockpit";
  std::string run_id;
  const std::string candidate =
      R"({"packageKey":"sales:04987123456789","label":"PTP","packageUnitQuantity":10,"packageUnitUnit":"錠",)"
      R"("packageTotalQuantity":100.0,"packageTotalUnit":"錠","packageQuantity":100,"packageUnit":"錠",)"
      R"("packageForm":"PTP","salesPackageUnitCode":"04987123456789","hot13":"1234567010101",)"
      R"("individualDrugCode":"2171022F1020","receiptCodes":["620000001"],"unitMatches":true,"preferred":true})";
  // Each case seeds its data in prepare, builds one payload per driver, writes key_of(processes)
  // itself in window and counts what reached the store in stored.
  const Case cases[] = {
      {"decisions on separate rows of one run", "update_weekly_cockpit_decisions",
       [&] {
         std::vector<OrderRecommendationRow> orders;
         // `<=` makes processes + 1 rows: one per driver and one for this process's own write.
         for (int i = 0; i <= processes; ++i) orders.push_back(testing::order_line(key_of(i)));
         auto run = testing::weekly_run(std::move(orders), testing::at_millis(0));
         ASSERT_TRUE(save_run(runs, run));
         // Captured by reference, so the payload lambdas see this id only because prepare runs
         // before any payload is built.
         run_id = run.id;
       },
       [&](int i) {
         return R"({"request":{"runId":")" + run_id + R"(","decisions":[{"drugKey":")" + key_of(i) +
                R"(","status":"approved"}]}})";
       },
       [&] {
         // Skipped rather than approved, so the check in stored can tell this process's row apart
         // from the drivers' approvals.
         EXPECT_TRUE(update_decisions(runs, {run_id, {{key_of(processes), WeeklyCockpitDecisionStatus::skipped,
                                                       std::nullopt}}}));
       },
       [&] {
         const auto run = read_run(runs, run_id).value();
         int stored = 0;
         // Adding the bool counts each row whose status left pending as 1.
         for (const auto& row : run.rows) stored += row.decision.status != WeeklyCockpitDecisionStatus::pending;
         EXPECT_EQ(run.rows[processes].decision.status, WeeklyCockpitDecisionStatus::skipped);
         // The summary counts must agree with the rows, so a write that changed a row but not the
         // summary is caught too.
         EXPECT_EQ(run.summary.approved_count + run.summary.skipped_count, std::uint64_t(stored));
         return stored;
       }},
      {"usual packages of separate drugs", "save_preferred_order_package_command", [] {},
       [&](int i) { return R"({"request":{"drugKey":")" + key_of(i) + R"(","package":)" + candidate + "}}"; },
       [&] {
         EXPECT_TRUE(call("save_preferred_order_package_command",
                          R"({"request":{"drugKey":")" + key_of(processes) + R"(","package":)" + candidate + "}}")
                         .ok);
       },
       [&] {
         // Keys differ per writer, so with 4 drivers a full result is 5 saved packages.
         return int(read_preferred_order_packages(preferred_order_packages_path().value()).value().size());
       }},
      {"seasonal corrections removed one each", "delete_seasonal_correction",
       [&] {
         std::vector<seasonality::SeasonalCorrection> approved;
         for (int i = 0; i <= processes; ++i) approved.push_back({key_of(i), "2026-05-01T09:00:00Z"});
         // Seeds one correction per writer, so each delete has its own entry to remove.
         ASSERT_TRUE(seasonality::write_corrections(seasonality::seasonal_corrections_path().value(), approved));
       },
       [&](int i) { return R"({"drugCode":")" + key_of(i) + R"("})"; },
       [&] { EXPECT_TRUE(seasonality::delete_seasonal_correction(key_of(processes))); },
       [&] {
         const auto left = seasonality::read_corrections(seasonality::seasonal_corrections_path().value()).value();
         // Removed count is seeded minus left: with 4 drivers, 5 seeded and 0 left gives 5.
         return processes + 1 - int(left.size());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.prepare();
    std::vector<std::string> payloads;
    for (int i = 0; i < processes; ++i) payloads.push_back(c.payload(i));
    // The +1 adds this process's own write, which the window lambda asserts on its own.
    const int acknowledged = run_together(c.command, payloads, c.window) + 1;
    EXPECT_EQ(acknowledged, processes + 1);
    // A write answered as done but lost would make stored fall below acknowledged.
    EXPECT_EQ(c.stored(), acknowledged) << "stored of acknowledged";
  }
}

// Two weekly runs made within one millisecond: the later takes the next free
// id instead of failing.
TEST_F(ConcurrentWrites, NewRunTakesTheNextFreeId) {
  const fs::path runs = data_dir() / "weekly_cockpit";
  // A fixed timestamp makes every copy of this run share one id, forcing the collision.
  const auto first = testing::weekly_run({testing::order_line("yj:A")}, testing::at_millis(0));
  ASSERT_TRUE(save_run(runs, first));
  // A copy with the same id, so save_new_run must pick a free one.
  auto second = first;
  ASSERT_TRUE(save_new_run(runs, second));
  EXPECT_EQ(second.id, first.id + "_1");
  EXPECT_EQ(read_run(runs, second.id).value(), second);
  // Takes suffixes _2 to _99; with _1 already used, every suffix save_new_run may try is now
  // taken.
  for (int n = 2; n <= 99; ++n) {
    auto taken = first;
    taken.id = first.id + "_" + std::to_string(n);
    ASSERT_TRUE(save_run(runs, taken));
  }
  auto third = first;
  auto exhausted = save_new_run(runs, third);
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error().message, "週次在庫のファイル名を作成できませんでした。");
  // A failed save_new_run leaves the run's id as it was.
  EXPECT_EQ(third.id, first.id);
}

}  // namespace
}  // namespace tavrel
