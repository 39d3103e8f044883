// The commands on saved weekly runs: decisions, the weekly CSV, deletion,
// the newest run, the business-data reset and the PDF's link to a run.
#include "weekly/weekly_commands.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "orders/order_computation.hpp"
#include "orders/order_csv.hpp"
#include "orders/order_fixtures.hpp"
#include "orders/order_pdf.hpp"
#include "weekly/order_pdf_link.hpp"
#include "platform/files.hpp"
#include "support/test_support.hpp"
#include "weekly/weekly_fixtures.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using testing::at_millis;
using testing::order_line;

// Fixture for the weekly commands. Runs are kept in folder() under the data directory. Exports go
// to out_, which the export tests later check for emptiness.
class WeeklyCommands : public testing::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    // out_ is created before any test runs, because fs::is_empty throws on a missing path. A
    // refused export can then be checked by an empty folder rather than an exception.
    out_ = root() / "out";
    fs::create_directories(out_);
  }
  // The runs folder that save_run, write_run and read_run work in. The reset tests expect it to
  // end up empty.
  fs::path folder() const { return data_dir() / "weekly_cockpit"; }

  // A run with an order-now row A (known key), a first-time row B, a
  // no-action row C and a second row with B's key.
  WeeklyCockpitRun saved_run(std::int64_t ms = 0) {
    // Row indices are fixed: 0 is A, 1 is B with 10 required, 2 is C with 0 required, and 3 is the
    // second B row with 7 required. Later tests index rows by these positions.
    auto b = order_line("yj:B", 10);
    auto c = order_line("yj:C", 0);
    auto b2 = order_line("yj:B", 7);
    // Same key as B but a different name, so rows 1 and 3 stay separate rows that one decision
    // keyed "yj:B" reaches together.
    b2.drug_name = "ロキソ錠60mg（別包装）";
    // The DrugTextSet marks only "yj:A" as known, which makes B a first-time drug.
    auto run = testing::weekly_run({order_line("yj:A"), b, c, b2}, at_millis(ms), DrugTextSet{"yj:A"});
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions returning
    // void.
    EXPECT_TRUE(save_run(folder(), run));
    return run;
  }

  // Leaving the package empty means the decision chooses no package, so the row's order is left as
  // computed.
  static WeeklyCockpitDecisionInput input(std::string key, WeeklyCockpitDecisionStatus status,
                                          std::optional<std::string> package = std::nullopt) {
    return WeeklyCockpitDecisionInput{std::move(key), status, std::move(package)};
  }

  fs::path out_;
};

using enum WeeklyCockpitDecisionStatus;

TEST_F(WeeklyCommands, DecisionsApplyAndSurviveRewrites) {
  const auto run = saved_run();
  // Guard that row C really landed in the no-action group, so the later checks on its untouched
  // decision mean something.
  ASSERT_EQ(run.rows[2].group, WeeklyCockpitGroup::no_action);
  // Two inputs for A test ordering, and "yj:Z" matches no row. The run still has four rows
  // afterwards.
  auto updated = update_decisions(folder(), {run.id,
                                             {input("yj:A", skipped), input("yj:A", approved),  // the last one wins
                                              input("yj:B", approved, "sales:14987000000002"),
                                              input("yj:C", approved),  // never approved: no action
                                              input("yj:Z", approved)}});
  ASSERT_TRUE(updated);
  const auto& rows = updated->rows;
  EXPECT_EQ(rows[0].decision.status, approved);
  // Applying a decision stamps a new updated_at, which differs from the run's generation time.
  EXPECT_NE(rows[0].decision.updated_at, run.generated_at);
  EXPECT_EQ(rows[0].order, run.rows[0].order);  // no package chosen: the order stays
  // Both rows of B take the same input and the 500-tablet package:
  // ceil(10 / 500) = 1 package, and ceil(7 / 500) = 1.
  for (int i : {1, 3}) {
    EXPECT_EQ(rows[i].decision.status, approved);
    EXPECT_EQ(rows[i].decision.selected_package_key, "sales:14987000000002");
    // Candidate 1 of the fixture's B rows is the 500-tablet package whose key is given above.
    EXPECT_EQ(rows[i].order.selected_package, run.rows[i].order.package_candidates[1]);
    EXPECT_EQ(rows[i].order.sales_package_unit_code, "14987000000002");
    EXPECT_EQ(rows[i].order.recommended_package_count, 1u);
    // 1 package × 500 tablets. The quantity is the package size, not the 10 or 7 required.
    EXPECT_EQ(rows[i].order.recommended_order_quantity, 500.0);
    EXPECT_EQ(rows[i].order.package_candidates, run.rows[i].order.package_candidates);
    EXPECT_EQ(rows[i].reasons, run.rows[i].reasons);
  }
  // The approval sent for C was not taken: its whole decision, timestamp included, equals the
  // saved one.
  EXPECT_EQ(rows[2].decision, run.rows[2].decision);
  // Of the five counts, only the last one drops, from 1 to 0, when C is later set to pending.
  EXPECT_EQ(updated->summary, (WeeklyCockpitGroupSummary{1, 2, 1, 3, 1}));
  // The returned run is also what is now stored on disk.
  EXPECT_EQ(read_run(folder(), run.id), *updated);

  // A later update keeps what it does not name; setting the no-action row
  // to pending does change it.
  auto later = update_decisions(folder(), {run.id, {input("yj:C", pending)}});
  ASSERT_TRUE(later);
  EXPECT_EQ(later->rows[0].decision, updated->rows[0].decision);
  EXPECT_EQ(later->rows[1].order, updated->rows[1].order);
  EXPECT_EQ(later->rows[2].decision.status, pending);
  EXPECT_EQ(later->summary, (WeeklyCockpitGroupSummary{1, 2, 1, 3, 0}));

  // An empty list rewrites with the counts taken again.
  auto stored = *later;
  stored.summary = {};
  ASSERT_TRUE(write_run(folder(), stored));
  EXPECT_EQ(update_decisions(folder(), {run.id, {}})->summary, later->summary);
}

// Each case appends candidate "p:3" to row 1 and chooses it with status pending. This shows a
// package choice is applied whatever the status.
TEST_F(WeeklyCommands, PackageChoices) {
  const auto run = saved_run();
  struct Case {
    const char* name;
    double required;
    OrderPackageCandidate candidate;
    std::optional<std::uint64_t> count;
    std::optional<double> quantity;
  };
  // "ten in threes" traces as ceil(10 / 3) = 4 packages = 12. A zero or negative requirement gives
  // 0 packages and 0 quantity. A unit mismatch or a package of size 0 gives no count at all.
  const std::vector<Case> cases = {
      {"ten in threes", 10, testing::package_candidate("p:3", 3, true), 4u, 12.0},
      {"nothing required", 0, testing::package_candidate("p:3", 3, true), 0u, 0.0},
      {"negative requirement", -4, testing::package_candidate("p:3", 3, true), 0u, 0.0},
      {"unit mismatch", 10, testing::package_candidate("p:3", 3, false), std::nullopt, std::nullopt},
      {"zero package", 10, testing::package_candidate("p:3", 0, true), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a copy of the original run, not from the previous case's rewrite.
    auto stored = run;
    stored.rows[1].order.required_quantity = c.required;
    stored.rows[1].order.package_candidates.push_back(c.candidate);
    stored.rows[1].order.package_candidates.back().sales_package_unit_code.reset();
    ASSERT_TRUE(write_run(folder(), stored));
    auto updated = update_decisions(folder(), {run.id, {input("yj:B", pending, "p:3")}});
    ASSERT_TRUE(updated);
    const auto& order = updated->rows[1].order;
    EXPECT_EQ(order.selected_package->package_key, "p:3");
    // The chosen package comes out not preferred, whatever flag the case built its candidate with.
    EXPECT_FALSE(order.selected_package->preferred);
    EXPECT_FALSE(order.sales_package_unit_code);
    EXPECT_EQ(order.recommended_package_count, c.count);
    EXPECT_EQ(order.recommended_order_quantity, c.quantity);
  }
  // A key that no candidate has: the decision keeps it, the order stays.
  ASSERT_TRUE(write_run(folder(), run));
  auto unknown = update_decisions(folder(), {run.id, {input("yj:B", approved, "p:none")}});
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->rows[1].decision.selected_package_key, "p:none");
  EXPECT_EQ(unknown->rows[1].order, run.rows[1].order);
}

// A package chosen on a saved run brings its own figures: the count and
// quantity, the reason's sentence and the estimated amount read as a fresh
// order computation with that package gives them, in the run and in the
// weekly CSV. The row's group and reasons stay as classified.
TEST_F(WeeklyCommands, ChosenPackageRewritesItsFigures) {
  using testing::Package;
  // 600 capsules forecast, 50 in stock worth 5,000 yen: 550 to order at
  // 100 yen a capsule. The 100 package is chosen first: 6 packages, 600.
  const std::vector<Package> packages = {
      {.individual_code = "YJ1", .total_quantity = "100", .total_unit = "カプセル", .sales_code = "14987000001003"},
      {.individual_code = "YJ1", .total_quantity = "500", .total_unit = "カプセル", .sales_code = "14987000005003"},
      {.individual_code = "YJ1", .total_quantity = "1", .total_unit = "箱", .sales_code = "14987000000013"},
  };
  // The 50 capsules in stock are worth 5,000 yen, which is 100 yen a capsule. Every amount below
  // is a quantity × 100.
  stock_import::StockSnapshot stock;
  stock.items = testing::stock_items({{.quantity = 50, .unit = "カプセル", .yj_code = "YJ1", .value = 5000}});
  HotCodeMaster master;
  master.entries = testing::hot_entries(packages);
  const std::vector<InventoryPredictionRow> predictions = {
      testing::prediction_row("620000001", {"YJ1"}, "テストカプセル", "カプセル", 600)};
  // This builds a fresh order computation with the given package overrides. It is the reference
  // for the figures the decision command must produce.
  auto order_with = [&](PackageOverrides overrides) {
    OrderRecommendationRequest request;
    request.selected_package_overrides = std::move(overrides);
    // With one prediction there is one row, so row 0 is the drug.
    return build_order_recommendations(request, predictions, {}, {}, stock, &master, {}, "1.2.3").rows.at(0);
  };
  // 600 − 50 = 550 required. In 100-capsule packages that is ceil(5.5) = 6 packages = 600
  // capsules.
  const auto first = order_with({});
  ASSERT_EQ(first.recommended_package_count, 6u);
  ASSERT_EQ(first.package_candidates.size(), 3u);
  const auto run = testing::weekly_run({first}, at_millis(0));
  ASSERT_TRUE(save_run(folder(), run));
  // 600 capsules × 100 yen = 60,000.
  ASSERT_EQ(run.rows[0].estimated_order_amount, 60000.0);

  // Candidates follow the order of the packages vector: 100 at index 0, 500 at 1, the box at 2.
  const std::string key_500 = first.package_candidates[1].package_key;
  const std::string key_box = first.package_candidates[2].package_key;
  const std::string key_100 = first.package_candidates[0].package_key;
  struct Case {
    const char* name;
    std::string key;
    std::optional<std::uint64_t> count;
    std::optional<double> quantity;
    std::optional<double> amount;
    const char* reason_end;
  };
  // The 500 case is ceil(550 / 500) = 2 packages = 1000, which is 100,000 yen. The box has no
  // count, so it is priced on the 550 required: 55,000. Going back to 100 gives 6, 600 and 60,000
  // again, so figures are rebuilt from the chosen package and not from the previous choice.
  const Case cases[] = {
      {"the 500 package", key_500, 2u, 1000.0, 100000.0,
       " HOTの包装単位「PTP / 包装総量 500カプセル」で切り上げ、2包装・1000カプセルを推奨します。"},
      {"a package in another unit: priced by the required quantity", key_box, std::nullopt, std::nullopt, 55000.0,
       " HOT候補「PTP / 包装総量 1箱」は単位が一致しないため、包装換算は行っていません。"},
      {"back to the 100 package", key_100, 6u, 600.0, 60000.0,
       " HOTの包装単位「PTP / 包装総量 100カプセル」で切り上げ、6包装・600カプセルを推奨します。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The key goes through to_json_text so it arrives quoted and escaped inside the hand-built
    // JSON.
    const std::string payload = R"({"request":{"runId":")" + run.id + R"(","decisions":[{"drugKey":")" +
                                first.drug_key + R"(","status":"approved","selectedPackageKey":)" +
                                to_json_text(c.key).value() + "}]}}";
    auto answer = call("update_weekly_cockpit_decisions", payload);
    ASSERT_TRUE(answer.ok) << answer.json;
    // The figures are read back from disk, so the stored run is what gets compared.
    const auto row = read_run(folder(), run.id).value().rows.at(0);
    const auto fresh = order_with({{first.drug_key, c.key}});
    EXPECT_EQ(row.order.recommended_package_count, c.count);
    EXPECT_EQ(row.order.recommended_order_quantity, c.quantity);
    EXPECT_EQ(row.estimated_order_amount, c.amount);
    EXPECT_EQ(row.order.calculation_reason,
              "在庫予測量600カプセルから現在庫50カプセルを差し引き、差引発注量を550カプセルとしました。" +
                  std::string(c.reason_end));
    // The same figures as the order computation with that package chosen.
    EXPECT_EQ(row.order.recommended_package_count, fresh.recommended_package_count);
    EXPECT_EQ(row.order.recommended_order_quantity, fresh.recommended_order_quantity);
    EXPECT_EQ(row.order.calculation_reason, fresh.calculation_reason);
    EXPECT_EQ(row.estimated_order_amount, estimated_order_amount(fresh));
    // The chosen package rewrites only figures. Group, reasons, formula and warning stay as they
    // were at generation.
    EXPECT_EQ(row.group, run.rows[0].group);
    EXPECT_EQ(row.reasons, run.rows[0].reasons);
    EXPECT_EQ(row.order.formula, first.formula);
    EXPECT_EQ(row.order.warning, first.warning);
  }

  // A key that no candidate carries changes none of the figures.
  const auto before = read_run(folder(), run.id).value().rows.at(0);
  ASSERT_TRUE(update_decisions(folder(), {run.id, {input(first.drug_key, approved, "sales:none")}}));
  const auto after = read_run(folder(), run.id).value().rows.at(0);
  EXPECT_EQ(after.order, before.order);
  EXPECT_EQ(after.estimated_order_amount, before.estimated_order_amount);

  // The weekly CSV line of the 500 package says 2 packages and 1,000
  // capsules, and so does its reason.
  ASSERT_TRUE(update_decisions(folder(), {run.id, {input(first.drug_key, approved, key_500)}}));
  auto exported = call("export_weekly_cockpit_csv", R"({"request":{"runId":")" + run.id + R"(","outputDir":")" +
                                                        out_.string() + R"(","csvWithBom":false,"decimalPlaces":0}})");
  ASSERT_TRUE(exported.ok) << exported.json;
  const std::string csv = read_file(parse_json(exported.json)->at("outputCsvPath").get<std::string>()).value();
  // The substring skips the header line, leaving the first data row.
  const std::string line = csv.substr(csv.find('\n') + 1);
  // The columns are name, drug code, YJ code, the 500 package's sales code, forecast 600, stock
  // 50, required 550, package label, 2 packages, 1000 capsules, and then the reason.
  EXPECT_TRUE(line.starts_with("テストカプセル,620000001,YJ1,14987000005003,600,50,550,PTP / 包装総量 500カプセル,2,1000,"
                               "在庫予測量600カプセルから現在庫50カプセルを差し引き、差引発注量を550カプセルとしました。"
                               " HOTの包装単位「PTP / 包装総量 500カプセル」で切り上げ、2包装・1000カプセルを推奨します。,"))
      << line;
}

TEST_F(WeeklyCommands, CsvHoldsExactlyTheApprovedRows) {
  const auto run = saved_run();
  WeeklyCockpitCsvExportRequest request{run.id, out_.string(), false, 1};
  // With nothing approved, the export fails and writes no file.
  auto none = export_weekly_cockpit_csv(request);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), (Error{ErrorCode::parse_failed, "CSVに出力する承認済みの発注薬がありません。"}));
  EXPECT_TRUE(fs::is_empty(out_));

  // Approving "yj:B" covers rows 1 and 3, so two inputs give three exported rows.
  ASSERT_TRUE(update_decisions(folder(), {run.id, {input("yj:A", approved), input("yj:B", approved)}}));
  auto exported = export_weekly_cockpit_csv(request);
  ASSERT_TRUE(exported) << exported.error().message;
  EXPECT_TRUE(exported->success);
  EXPECT_EQ(exported->exported_row_count, 3u);
  const auto approved_rows = approved_order_rows(read_run(folder(), run.id).value());
  ASSERT_EQ(approved_rows.size(), 3u);
  // Approved rows keep the run's row order, with the first B row second.
  EXPECT_EQ(approved_rows[1].drug_key, "yj:B");
  EXPECT_EQ(read_file(exported->output_csv_path).value(), order_recommendation_csv_text(approved_rows, false, 1));
  const auto name = fs::path(exported->output_csv_path).filename().string();
  EXPECT_EQ(read_run(folder(), run.id)->output_csv_file_name, name);

  // A second export records the newer file's name.
  auto second = export_weekly_cockpit_csv(request);
  ASSERT_TRUE(second);
  EXPECT_NE(second->output_csv_path, exported->output_csv_path);
  EXPECT_EQ(read_run(folder(), run.id)->output_csv_file_name, fs::path(second->output_csv_path).filename().string());
}

TEST_F(WeeklyCommands, ThroughTheCommandTable) {
  // With no saved run, the command answers JSON null.
  EXPECT_EQ(call("get_latest_weekly_cockpit").json, "null");
  const auto older = saved_run(0);
  // Runs are stamped at 0 and 7000 ms. The latest is the later timestamp, whatever order they were
  // saved in.
  const auto newer = saved_run(7000);
  auto latest = call("get_latest_weekly_cockpit");
  ASSERT_TRUE(latest.ok);
  EXPECT_EQ(parse_json(latest.json)->at("id"), newer.id);

  auto updated =
      call("update_weekly_cockpit_decisions",
           R"({"request":{"runId":")" + older.id + R"(","decisions":[{"drugKey":"yj:A","status":"approved"}]}})");
  ASSERT_TRUE(updated.ok) << updated.json;
  EXPECT_EQ(parse_json(updated.json)->at("summary").at("approvedCount"), 1);
  // The status spelled "Approved" fails. This run id is not a saved one either, so only the
  // failure is pinned, not its cause.
  EXPECT_FALSE(call("update_weekly_cockpit_decisions",
                    R"({"request":{"runId":"x","decisions":[{"drugKey":"yj:A","status":"Approved"}]}})")
                   .ok);
  auto missing = call("update_weekly_cockpit_decisions", R"({"request":{"runId":"gone","decisions":[]}})");
  EXPECT_EQ(missing.json, R"({"code":"FILE_NOT_FOUND","message":"週次在庫が見つかりませんでした。"})");

  // Only A is approved on the older run, so one row is exported.
  auto exported = call("export_weekly_cockpit_csv", R"({"request":{"runId":")" + older.id + R"(","outputDir":")" +
                                                        out_.string() + R"(","csvWithBom":true,"decimalPlaces":0}})");
  ASSERT_TRUE(exported.ok) << exported.json;
  EXPECT_EQ(parse_json(exported.json)->at("exportedRowCount"), 1);

  // The id "a.b" is refused as an invalid id before any file is touched.
  EXPECT_EQ(call("delete_weekly_cockpit_run", R"({"id":"a.b"})").json,
            R"({"code":"OUTPUT_WRITE_FAILED","message":"週次在庫IDが不正です。"})");
  // Deleting answers null, and deleting the same id again is still not an error.
  EXPECT_EQ(call("delete_weekly_cockpit_run", R"({"id":")" + newer.id + R"("})").json, "null");
  EXPECT_EQ(call("delete_weekly_cockpit_run", R"({"id":")" + newer.id + R"("})").json, "null");
  EXPECT_EQ(parse_json(call("get_latest_weekly_cockpit").json)->at("id"), older.id);
  // The export written earlier survives the deletion.
  EXPECT_FALSE(fs::is_empty(out_));  // deleting a run keeps its exports
}

TEST_F(WeeklyCommands, ResetAnswersTheSumAndKeepsTheRest) {
  EXPECT_EQ(call("reset_business_diagnosis_data").json, "0");
  saved_run(0);
  saved_run(1);
  // A leftover temporary file in the runs folder is also removed and counted.
  write_data_file("weekly_cockpit/interrupted.json.tmp", "{");
  for (const char* name :
       {"receipt_datasets/a.json", "receipt_datasets/b.json", "inventory_predictions/inventory_prediction_1.json",
        "inventory_predictions/forecast_corrections.json", "inventory_predictions/seasonal_corrections.json"}) {
    write_data_file(name, "{}");
  }
  const std::vector<std::string> kept = {"stock_snapshots/stock_snapshot_1.json",
                                         "stock_column_mappings/stock_mapping_1.json",
                                         "hot_code_master/master.json",
                                         "order_recommendation/preferred_order_packages.json",
                                         "settings.json",
                                         "legal_consent.json",
                                         "history.json",
                                         "inventory_patient_key.bin",
                                         "receipt_datasets/notes.txt"};
  for (const auto& name : kept) write_data_file(name, "{}");

  // 2 datasets + 3 prediction files (the corrections among them) + 2 runs
  // and 1 temporary file.
  EXPECT_EQ(call("reset_business_diagnosis_data").json, "8");
  // Everything outside those sets survives, including the non-JSON file in the datasets folder.
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(data_dir() / name)) << name;
  EXPECT_TRUE(fs::is_empty(folder()));
  EXPECT_TRUE(fs::is_empty(data_dir() / "inventory_predictions"));
  // A second reset finds nothing and answers 0.
  EXPECT_EQ(call("reset_business_diagnosis_data").json, "0");
}

// A run that a reset removed while its screen was open is not found by
// whatever works on it next; an unreadable run stays a read failure.
TEST_F(WeeklyCommands, ARemovedRunIsNotFound) {
  const std::string not_found = R"({"code":"FILE_NOT_FOUND","message":"週次在庫が見つかりませんでした。"})";
  const std::string unreadable = R"({"code":"OUTPUT_WRITE_FAILED","message":"週次在庫を読み込めませんでした。"})";
  struct Case {
    const char* label;
    std::function<void(const std::string& id)> remove;
    // The answer is held by reference to the two strings above, which outlive the cases array.
    const std::string& answer;
  };
  const Case cases[] = {
      {"business-data reset", [&](const std::string&) { ASSERT_TRUE(call("reset_business_diagnosis_data").ok); },
       not_found},
      {"prediction reset",
       [&](const std::string&) { ASSERT_TRUE(call("reset_inventory_prediction_data", R"({"regenerateKey":false})").ok); },
       not_found},
      {"run deleted", [&](const std::string& id) { ASSERT_TRUE(call("delete_weekly_cockpit_run", R"({"id":")" + id + R"("})").ok); },
       not_found},
      {"runs folder removed", [&](const std::string&) { fs::remove_all(folder()); }, not_found},
      {"run file damaged", [&](const std::string& id) { write_data_file("weekly_cockpit/" + id + ".json", "{"); },
       unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto run = saved_run();
    // dump() gives the id as a quoted JSON string, ready to splice into a payload.
    const auto id = Json(run.id).dump();
    c.remove(run.id);
    EXPECT_EQ(call("update_weekly_cockpit_decisions",
                   R"({"request":{"runId":)" + id + R"(,"decisions":[{"drugKey":"yj:A","status":"approved"}]}})")
                  .json,
              c.answer);
    EXPECT_EQ(call("export_weekly_cockpit_csv",
                   R"({"request":{"runId":)" + id + R"(,"outputDir":)" + Json(out_.string()).dump() +
                       R"(,"csvWithBom":false,"decimalPlaces":0}})")
                  .json,
              c.answer);
    // Nothing was written in its place.
    EXPECT_EQ(fs::exists(folder() / (run.id + ".json")), c.answer == unreadable);
    EXPECT_TRUE(fs::is_empty(out_));
    // The runs folder is cleared so each case starts with no runs.
    fs::remove_all(folder());
  }
}

TEST_F(WeeklyCommands, PredictionResetClearsTheRuns) {
  saved_run(0);
  write_data_file("weekly_cockpit/interrupted.json.tmp", "{");
  auto answer = call("reset_inventory_prediction_data", R"({"regenerateKey":false})");
  ASSERT_TRUE(answer.ok) << answer.json;
  // The count is 2: the saved run plus the temporary file.
  EXPECT_EQ(parse_json(answer.json)->at("deletedSnapshotCount"), 2);
  EXPECT_TRUE(fs::is_empty(folder()));
}

TEST_F(WeeklyCommands, PdfLinkChecksAndRecordsTheRun) {
  const auto link = weekly_run_pdf_link();
  // A well-formed id with no run is not found, while a path-like id is refused as invalid.
  EXPECT_EQ(link.check_run("weekly_cockpit_missing").error(),
            (Error{ErrorCode::file_not_found, "週次在庫が見つかりませんでした。"}));
  EXPECT_EQ(link.check_run("../x").error(),
            (Error{ErrorCode::output_write_failed, "週次在庫IDが不正です。"}));
  const auto run = saved_run();
  EXPECT_TRUE(link.check_run(run.id));
  // Recording the PDF sets only its file name. The CSV name stays unset.
  ASSERT_TRUE(link.record_pdf(run.id, "orders.pdf"));
  EXPECT_EQ(read_run(folder(), run.id)->output_pdf_file_name, "orders.pdf");
  EXPECT_FALSE(read_run(folder(), run.id)->output_csv_file_name);
}

}  // namespace
}  // namespace tavrel
