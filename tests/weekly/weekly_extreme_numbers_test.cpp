// Numbers stored before the readers held them to a real file's range: a
// package master entry, a usual package, a stock line or a saved run's
// candidate with a huge, zero or negative quantity. The order computation
// and the weekly commands leave that package or figure out and still save.
#include <gtest/gtest.h>

#include <cmath>

#include "orders/order_computation.hpp"
#include "orders/order_fixtures.hpp"
#include "package_master/hot_code_master.hpp"
#include "platform/files.hpp"
#include "support/test_support.hpp"
#include "weekly/weekly_assembly.hpp"
#include "weekly/weekly_commands.hpp"
#include "weekly/weekly_fixtures.hpp"
#include "weekly/weekly_run_fixture.hpp"
#include "weekly/weekly_store.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// Every number of a JSON document is finite (nlohmann keeps what it is given).
bool all_finite(const Json& j) {
  if (j.is_number_float()) return std::isfinite(j.get<double>());
  if (j.is_structured()) {
    for (const auto& v : j) {
      if (!all_finite(v)) return false;
    }
  }
  return true;
}

const char* const kOldQuantities[] = {"1e308", "12345678901234567890", "-100", "0", "inf", "nan", "1e400"};

TEST(OrderExtremeNumbers, AnOldMastersUnusablePackageIsNoCandidateAndItsUsualPackageIsIgnored) {
  const auto predictions = std::vector{testing::prediction_row("620000001", {"YJ1"}, "テスト錠", "錠", 600)};
  stock_import::StockSnapshot stock;
  stock.items = testing::stock_items({{.quantity = 50, .unit = "錠", .yj_code = "YJ1", .value = 5000}});
  const std::vector<PreferredOrderPackage> usual = [] {
    PreferredOrderPackage p;
    p.drug_key = "yj:YJ1";
    p.package_key = "sales:2";
    p.package_quantity = 1e308;
    return std::vector{p};
  }();
  for (const char* quantity : kOldQuantities) {
    SCOPED_TRACE(quantity);
    HotCodeMaster master;
    master.entries = testing::hot_entries({
        {.individual_code = "YJ1", .total_quantity = "100", .total_unit = "錠", .sales_code = "1"},
        {.hot13 = "2", .individual_code = "YJ1", .total_quantity = quantity, .total_unit = "錠", .sales_code = "2"},
    });
    const auto response =
        build_order_recommendations({}, predictions, {}, {}, stock, &master, usual, "0.1.8");
    const auto& row = response.rows.at(0);
    ASSERT_EQ(row.package_candidates.size(), 1u);
    EXPECT_EQ(row.package_candidates[0].package_key, "sales:1");
    EXPECT_EQ(row.recommended_package_count, 6u);
    EXPECT_EQ(row.recommended_order_quantity, 600.0);
    EXPECT_EQ(estimated_order_amount(row), 60000.0);
    auto text = to_json_text(response);
    ASSERT_TRUE(text) << "not writable";
  }
}

TEST(OrderExtremeNumbers, StockLinesAddingUpBeyondTheDoublesCountAsUnmatched) {
  const auto predictions = std::vector{testing::prediction_row("620000001", {"YJ1"}, "テスト錠", "錠", 600)};
  stock_import::StockSnapshot stock;
  stock.items = testing::stock_items({{.quantity = 1e308, .unit = "錠", .yj_code = "YJ1", .value = 1e308},
                                      {.quantity = 1e308, .unit = "錠", .yj_code = "YJ1", .value = 1e308}});
  const auto response = build_order_recommendations({}, predictions, {}, {}, stock, nullptr, {}, "0.1.8");
  const auto& row = response.rows.at(0);
  EXPECT_FALSE(row.current_stock_quantity);
  EXPECT_FALSE(row.current_stock_value);
  EXPECT_EQ(row.required_quantity, 600.0);
  EXPECT_EQ(response.summary.stock_unmatched_count, 1u);
  EXPECT_TRUE(to_json_text(response).has_value());

  // Finite sums but a value per unit that overflows the amount: no amount.
  auto order = testing::order_line("yj:A");
  order.current_stock_quantity = 1e-300;
  order.current_stock_value = 1e12;
  EXPECT_EQ(estimated_order_amount(order), std::nullopt);
}

// The decision command's payload choosing one package for one drug.
std::string choose(const std::string& run_id, const std::string& drug_key, const std::string& package_key) {
  Json decision{{"drugKey", drug_key}, {"status", "approved"}, {"selectedPackageKey", package_key}};
  Json request{{"runId", run_id}, {"decisions", Json::array({decision})}};
  return Json{{"request", request}}.dump();
}

class WeeklyExtremeNumbers : public testing::DataDirTest {
 protected:
  fs::path folder() const { return data_dir() / "weekly_cockpit"; }
};

// A run saved before the fix offers a candidate of 1e308: choosing it is a
// decision like any other, but no package count is built on it.
TEST_F(WeeklyExtremeNumbers, ChoosingAStoredUnusablePackageCountsNoPackages) {
  auto order = testing::order_line("yj:A");
  for (const double quantity : {1e308, 0.0, -100.0}) {
    SCOPED_TRACE(quantity);
    order.package_candidates.push_back(testing::package_candidate(
        "sales:huge" + std::to_string(order.package_candidates.size()), quantity, true, "99"));
  }
  const auto run = testing::weekly_run({order}, testing::at_millis(0));
  ASSERT_TRUE(save_run(folder(), run));
  for (std::size_t i = 2; i < order.package_candidates.size(); ++i) {
    const std::string key = order.package_candidates[i].package_key;
    SCOPED_TRACE(key);
    auto answer = call("update_weekly_cockpit_decisions", choose(run.id, "yj:A", key));
    ASSERT_TRUE(answer.ok) << answer.json;
    const auto row = read_run(folder(), run.id).value().rows.at(0);
    EXPECT_EQ(row.decision.selected_package_key, key);
    EXPECT_EQ(row.order.selected_package->package_key, key);
    EXPECT_EQ(row.order.recommended_package_count, std::nullopt);
    EXPECT_EQ(row.order.recommended_order_quantity, std::nullopt);
    EXPECT_EQ(row.estimated_order_amount, 300.0);  // priced by the required 30 at 10 yen
  }
}

// The whole week on the generated pharmacy with a package master imported
// before the fix holding a package of 1e308 tablets, which is also the
// drug's usual package: the run, a decision on it and the next run all save.
class WeeklyRunExtremeNumbers : public testing::WeeklyRunTest {
 protected:
  fs::path folder() const { return data_dir() / "weekly_cockpit"; }
};

TEST_F(WeeklyRunExtremeNumbers, AnOldHugePackageNeverBlocksTheWeek) {
  const auto& set = testing::small_data_set();
  import_stock();
  const Json hot_zip{{"filePath", (set.root / set.packages.hot_zip).string()}};
  ASSERT_TRUE(call("import_hot_code_master_command", hot_zip.dump()).ok);
  auto first = run(request(own_files()));
  ASSERT_TRUE(first.ok) << first.json;
  Json chosen;
  const Json first_week = parse_json(first.json).value();
  for (const auto& row : first_week["rows"]) {
    const Json& package = row["order"]["selectedPackage"];
    if (package.is_object() && (chosen.is_null() || row["estimatedOrderAmount"].is_number())) {
      chosen = row;
      if (row["estimatedOrderAmount"].is_number()) break;
    }
  }
  ASSERT_TRUE(chosen.is_object()) << "no row with a package";

  // The master as an import before the fix stored it: the chosen package
  // again, as a second package of 1e308.
  const fs::path master_path = data_dir() / "hot_code_master" / "master.json";
  auto master = read_hot_code_master(master_path).value();
  const std::string hot13 = chosen["order"]["selectedPackage"]["hot13"];
  auto same = std::ranges::find(master.entries, hot13, &HotCodeEntry::hot13);
  ASSERT_NE(same, master.entries.end());
  HotCodeEntry huge = *same;
  huge.hot13 = "9999999999999";
  huge.package_total_quantity = "1e308";
  huge.sales_package_unit_code = "99999999999999";
  master.entries.push_back(huge);
  ASSERT_TRUE(write_file_atomic(master_path, to_json_text(master, JsonStyle::pretty).value()));

  Json usual = chosen["order"]["selectedPackage"];
  usual["packageKey"] = "sales:99999999999999";
  usual["packageTotalQuantity"] = 1e308;
  usual["packageQuantity"] = 1e308;
  const Json save{{"drugKey", chosen["order"]["drugKey"]}, {"package", usual}};
  auto saved = call("save_preferred_order_package_command", Json{{"request", save}}.dump());
  ASSERT_TRUE(saved.ok) << saved.json;

  auto second = run(request(own_files()));
  ASSERT_TRUE(second.ok) << second.json.substr(0, 300);
  const Json week = parse_json(second.json).value();
  EXPECT_TRUE(all_finite(week));
  for (const auto& row : week["rows"]) {
    for (const auto& c : row["order"]["packageCandidates"]) EXPECT_LE(c["packageQuantity"].get<double>(), 1e9);
  }

  // A run of the old version offers it; choosing it still saves.
  auto stored = read_run(folder(), week["id"].get<std::string>()).value();
  auto row = std::ranges::find(stored.rows, chosen["order"]["drugKey"].get<std::string>(),
                               [](const WeeklyCockpitRow& r) { return r.order.drug_key; });
  ASSERT_NE(row, stored.rows.end());
  auto old_candidate = row->order.package_candidates.at(0);
  old_candidate.package_key = "sales:99999999999999";
  old_candidate.package_quantity = 1e308;
  row->order.package_candidates.push_back(old_candidate);
  ASSERT_TRUE(write_run(folder(), stored));
  auto decided = call("update_weekly_cockpit_decisions", choose(stored.id, row->order.drug_key, "sales:99999999999999"));
  ASSERT_TRUE(decided.ok) << decided.json;
  EXPECT_TRUE(all_finite(parse_json(decided.json).value()));

  auto third = run(request(own_files()));
  ASSERT_TRUE(third.ok) << third.json.substr(0, 300);
}

}  // namespace
}  // namespace tavrel
