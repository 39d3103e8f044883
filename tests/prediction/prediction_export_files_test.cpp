// The prediction CSV, the run report and the writing half of the export.
#include <gtest/gtest.h>

#include "prediction/csv_export.hpp"
#include "prediction/prediction_commands.hpp"
#include "prediction/report.hpp"
#include "prediction/snapshot_store.hpp"
#include "platform/clock.hpp"
#include "prediction/prediction_store_fixtures.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using testing::prediction_request;
using testing::prediction_response;
using testing::prediction_row;
using testing::prediction_snapshot;
using testing::file_names_in;

// Tests the prediction export: fixed-decimal number formatting, the column layout and quoting of
// the prediction CSV, the order and spelling of warning and error code names in the run report,
// and write_prediction_export, which writes the CSV and the JSON report into the requested folder.
// The export tests run in a fixture that creates the output folder, build an export request and a
// canned prediction response, and then inspect the result counts, the written files, the saved
// snapshot and the report's JSON keys. The file-writing helpers are also checked for failed writes
// and for name collisions within one minute.
TEST(PredictionCsv, FixedDecimalsRoundTheExactValueHalvesToEven) {
  struct Case {
    double value;
    int places;
    const char* text;
  };
  // 0.125 and 0.375 are exact binary ties, so they round to the even digit (0.12, 0.38). 12.345 is
  // not exactly representable, and the expected 12.35 shows its stored value is not treated as a
  // tie. 2.5 and 3.5 are ties that round to 2 and 4. Twenty places on 0.1 expose the stored binary
  // value, and 1e21 must stay in plain digits rather than exponent form.
  const Case cases[] = {
      {3, 2, "3.00"},       {0.125, 2, "0.12"},  {0.375, 2, "0.38"}, {12.345, 2, "12.35"},
      {2.5, 0, "2"},        {3.5, 0, "4"},       {0.1, 20, "0.10000000000000000555"},
      {1e21, 1, "1000000000000000000000.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_fixed_decimal(c.value, static_cast<std::uint8_t>(c.places)), c.text) << c.value;
  }
  // 255 places on 1 gives "1." followed by 255 zeros, which is 257 characters.
  EXPECT_EQ(format_fixed_decimal(1, 255).size(), 257u);
}

TEST(PredictionCsv, LayoutOfRows) {
  auto a = prediction_row("620000001", 0.125);
  // Several codes are joined with ';' inside a single CSV field.
  a.yj_codes = {"1149019F1ZZZ", "1149019F2ZZZ"};
  // The comma and the quotes force the field to be quoted, with each inner quote doubled.
  a.drug_name = "薬, \"特\"";
  // An empty optional becomes an empty CSV field.
  a.inherited_days_supply.reset();
  // The CSV spells this basis recent_30d_one_week_buffer, while the JSON below keeps recent30d.
  a.minimum_stock_basis = MinimumStockBasis::recent30d_one_week_buffer;
  a.prediction_method = PredictionMethod::recent_usage_buffer;
  a.confidence = Confidence::exclude_by_default;
  auto b = prediction_row("620000002", 3);
  // No codes gives an empty field, not a stray separator.
  b.yj_codes.clear();
  const std::vector<InventoryPredictionRow> rows = {a, b};

  const std::string header =
      "drug_code,yj_codes,drug_name,unit,predicted_demand_quantity,minimum_stock_quantity,confidence,"
      "predicted_patient_count,predicted_episode_count,prediction_method,inherited_days_supply,"
      "recent_usage_buffer_quantity,minimum_stock_basis,main_reason,warning,generated_at,app_version\n";
  // Only the predicted demand follows the decimal-places argument: 0.125 becomes 0.12 and 3
  // becomes 3.00, while the minimum stock and buffer columns keep their own form.
  EXPECT_EQ(build_inventory_prediction_csv(rows, false, 2),
            header +
                "620000001,1149019F1ZZZ;1149019F2ZZZ,\"薬, \"\"特\"\"\",錠,0.12,14,exclude_by_default,2,3,"
                "recent_usage_buffer,,0.25,recent_30d_one_week_buffer,定期処方の継続,,2026-05-01T09:00:00.123+00:00,1.2.3\n"
                "620000002,,ロキソ錠60mg,錠,3.00,14,medium,2,3,hybrid_max,14,0.25,regular_episode_inheritance,"
                "定期処方の継続,,2026-05-01T09:00:00.123+00:00,1.2.3\n");
  // With no rows and the second argument true, the output is the three prefix bytes followed by
  // the header alone.
  EXPECT_EQ(build_inventory_prediction_csv({}, true, 0), "\xEF\xBB\xBF" + header);
  // The JSON form of the same basis keeps its own spelling.
  EXPECT_NE(to_json_text(a).value().find(R"("minimumStockBasis":"recent30d_one_week_buffer")"), std::string::npos);
}

TEST(PredictionReport, CodeNamesInUpperCamelCase) {
  const char* warnings[] = {"DrugMasterNotConfigured", "DrugMasterNotFound", "InventoryUnknownDate",
                            "InventoryUnknownDaysSupply", "InventoryMissingQuantity", "InventoryMissingDrugCode",
                            "InventoryExcludedBySettings", "InventoryDuplicateEventSkipped",
                            "InventoryOutsideHistoryRange", "InventoryOutsidePredictionPeriod",
                            "InventorySnapshotSaveFailed", "UnsupportedLineFormat"};
  const char* errors[] = {"InvalidExtension",        "FileNotFound",          "PermissionDenied",
                          "EncodingDetectionFailed", "ReadFailed",            "ParseFailed",
                          "OutputWriteFailed",       "UnsafeOutputDetected",  "InvalidPredictionPeriod",
                          "InvalidHistoryMonths",    "SecretKeyUnavailable",  "SnapshotNotFound",
                          "SnapshotNotReusable"};
  std::vector<InventoryWarning> all_warnings;
  // json_names walks every code of the enum, so the expected lists must match the full enum in
  // declaration order: 12 warnings and 13 errors.
  for (const auto& [code, name] : json_names(InventoryWarningCode{})) all_warnings.push_back({code, "m", {}, {}});
  std::vector<Error> all_errors;
  for (const auto& [code, name] : json_names(ErrorCode{})) all_errors.push_back({code, "m", {}});
  EXPECT_EQ(report_warning_codes(all_warnings), std::vector<std::string>(std::begin(warnings), std::end(warnings)));
  EXPECT_EQ(report_error_codes(all_errors), std::vector<std::string>(std::begin(errors), std::end(errors)));
}

class PredictionExport : public testing::DataDirTest {
 protected:
  // Every export test writes into a fresh out folder under the test root.
  void SetUp() override {
    DataDirTest::SetUp();
    out_ = root() / "out";
    fs::create_directories(out_);
  }

  // Without a snapshot id, the export has no snapshot to update. A decimal-places value of 1
  // differs from the value 2 used elsewhere.
  InventoryPredictionExportRequest request(std::optional<std::string> snapshot_id = std::nullopt) const {
    InventoryPredictionExportRequest q;
    q.prediction = prediction_request();
    q.snapshot_id = std::move(snapshot_id);
    q.output_dir = out_.string();
    q.csv_with_bom = true;
    q.decimal_places = 1;
    return q;
  }

  // Two rows, plus two identical duplicate warnings added to whatever warnings the response
  // fixture already carries.
  static InventoryPredictionResponse run() {
    auto r = prediction_response({prediction_row("620000001"), prediction_row("620000002")});
    r.warnings.push_back(InventoryWarning::make(InventoryWarningCode::inventory_duplicate_event_skipped, "重複"));
    r.warnings.push_back(InventoryWarning::make(InventoryWarningCode::inventory_duplicate_event_skipped, "重複"));
    // Keeps the summary count equal to the list size, so the export's own counts can be compared
    // against it.
    r.summary.warning_count = r.warnings.size();
    return r;
  }

  fs::path out_;
};

TEST_F(PredictionExport, WritesCsvAndReportAndRecordsThemInTheSnapshot) {
  const auto folder = data_dir() / "inventory_predictions";
  fs::create_directories(folder);
  // The snapshot must already exist on disk so the export can record the output file names in it.
  write_data_file("inventory_predictions/s1.json",
                  to_json_text(prediction_snapshot("s1", "2026-05-01T00:00:00+00:00"), JsonStyle::pretty).value());

  auto result = write_prediction_export(request("s1"), run(), std::nullopt, std::nullopt);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(result->success);
  EXPECT_EQ(result->exported_drug_count, 2u);
  // Three warnings: one from the response fixture (InventoryUnknownDate in the report) and the two
  // duplicates added by run().
  EXPECT_EQ(result->warning_count, 3u);
  EXPECT_EQ(result->error_count, 0u);
  const fs::path csv(*result->output_csv_path);
  const fs::path report(*result->report_path);
  EXPECT_EQ(csv.parent_path(), out_);
  EXPECT_TRUE(csv.filename().string().starts_with("tavrel_inventory_prediction_"));
  EXPECT_TRUE(report.filename().string().starts_with("tavrel_inventory_prediction_report_"));
  EXPECT_TRUE(read_file(csv).value().starts_with("\xEF\xBB\xBF" "drug_code,"));

  auto stored = read_prediction_snapshot(folder, "s1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->output_csv_file_name, csv.filename().string());
  EXPECT_EQ(stored->report_file_name, report.filename().string());

  auto doc = parse_json(read_file(report).value());
  ASSERT_TRUE(doc);
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc->items()) keys.push_back(key);
  // The report's keys are checked in order, so the writer must keep this field order.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "appName", "appVersion", "executedAt", "predictionStartDate", "predictionEndDate",
                      "earlyWindowDays", "lateWindowDays", "historyMonths", "inputFileCount", "processedFileCount",
                      "totalRecordCount", "extractedEventCount", "predictedEventCount", "exportedDrugCount",
                      "outputCsvFileName", "drugMasterFileName", "businessDayAdjustment", "businessDays",
                      "includeAcute", "includePrn", "includeTopicalOnly", "safetyFactors", "warningCodes",
                      "errorCodes", "warnings", "errors"}));
  EXPECT_EQ((*doc)["appName"], "TavrelOrrin");
  EXPECT_EQ((*doc)["outputCsvFileName"], csv.filename().string());
  EXPECT_TRUE((*doc)["drugMasterFileName"].is_null());
  // Duplicate warnings are not collapsed: each occurrence appears in warningCodes.
  EXPECT_EQ((*doc)["warningCodes"].dump(),
            R"(["InventoryUnknownDate","InventoryDuplicateEventSkipped","InventoryDuplicateEventSkipped"])");
  EXPECT_EQ((*doc)["errorCodes"].dump(), "[]");
  // Entries under warnings carry the upper snake spelling, while warningCodes uses UpperCamelCase.
  EXPECT_EQ((*doc)["warnings"][1]["code"], "INVENTORY_DUPLICATE_EVENT_SKIPPED");
  EXPECT_EQ((*doc)["businessDays"]["sunday"], false);
}

TEST_F(PredictionExport, DrugMasterFailureMarksTheRunButStillWrites) {
  const auto error = Error{ErrorCode::file_not_found, "医薬品マスタが見つかりません。", "m.csv"};
  // A drug-master error passed in is added to the result's errors, even though both files are
  // still produced.
  auto result = write_prediction_export(request(), run(), fs::path("/nowhere/m.csv"), error);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(result->success);
  EXPECT_EQ(result->error_count, 1u);
  EXPECT_EQ(result->summary.error_count, 1u);
  EXPECT_EQ(result->errors, std::vector<Error>{error});
  auto doc = parse_json(read_file(*result->report_path).value());
  EXPECT_EQ((*doc)["errorCodes"].dump(), R"(["FileNotFound"])");
  // Only the file name of the master path is reported, not its folder.
  EXPECT_EQ((*doc)["drugMasterFileName"], "m.csv");
  // Exactly the CSV and the report are written despite the error.
  EXPECT_EQ(file_names_in(out_).size(), 2u);
}

TEST_F(PredictionExport, SnapshotThatCannotBeUpdatedIsOnlyAWarning) {
  // No saved snapshot has this id, so updating it fails. This adds a fourth warning without
  // failing the export.
  auto result = write_prediction_export(request("deleted_one"), run(), std::nullopt, std::nullopt);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->success);
  ASSERT_EQ(result->warning_count, 4u);
  EXPECT_EQ(result->summary.warning_count, 4u);
  EXPECT_EQ(result->warnings.back(),
            InventoryWarning::make(InventoryWarningCode::inventory_snapshot_save_failed,
                                   "保存済み予測データが見つかりませんでした。"));
  // An id containing a path separator gets a separate message from a missing snapshot.
  auto bad_id = write_prediction_export(request("../x"), run(), std::nullopt, std::nullopt);
  ASSERT_TRUE(bad_id);
  EXPECT_EQ(bad_id->warnings.back().message, "保存済み予測データのIDが不正です。");
  // Neither case creates the snapshot folder as a side effect.
  EXPECT_FALSE(fs::exists(data_dir() / "inventory_predictions"));
}

// A missing output folder is a hard error, returned before any file is written.
TEST_F(PredictionExport, MissingFolderStopsBeforeAnythingIsWritten) {
  auto q = request();
  q.output_dir = (out_ / "missing").string();
  auto result = write_prediction_export(q, run(), std::nullopt, std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (Error{ErrorCode::output_write_failed, "出力先フォルダが見つかりません。"}));
  EXPECT_TRUE(file_names_in(out_).empty());
  // The export never creates the output folder itself.
  EXPECT_FALSE(fs::exists(out_ / "missing"));
}

TEST_F(PredictionExport, AFailedWriteLeavesNoFileBehind) {
  const std::vector<InventoryPredictionRow> rows(200, prediction_row("620000001"));
  Result<fs::path> csv;
  Result<fs::path> report;
  {
    // The limit applies only inside this block. 200 rows, and later 200 warnings, push each file
    // past 2048 bytes.
    testing::FileSizeLimit limit(2048);
    csv = write_inventory_prediction_csv(out_, rows, false, 2);
    auto many = run();
    many.warnings.assign(200, many.warnings.front());
    report = write_inventory_prediction_report(out_, out_ / "x.csv", prediction_request(), many.summary, many.warnings,
                                               many.errors, std::nullopt, "1.2.3");
  }
  ASSERT_FALSE(csv);
  EXPECT_EQ(csv.error().message, "CSVを書き込めませんでした。");
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message, "レポートを書き込めませんでした。");
  // A failed write removes its partial file, so the folder stays empty.
  EXPECT_TRUE(file_names_in(out_).empty());
}

TEST_F(PredictionExport, SecondExportInTheSameMinuteTakesTheNextName) {
  // The stamp is taken before writing so the expected names can be built from it.
  const auto stamp = format_local_minute_stamp(now_utc());
  auto first = write_inventory_prediction_csv(out_, {}, false, 2);
  auto second = write_inventory_prediction_csv(out_, {}, false, 2);
  ASSERT_TRUE(first && second);
  // If the clock reaches a new minute between the writes, the names legitimately differ, so the
  // test is skipped.
  if (format_local_minute_stamp(now_utc()) != stamp) GTEST_SKIP() << "the minute turned during the test";
  EXPECT_EQ(first->filename(), "tavrel_inventory_prediction_" + stamp + ".csv");
  // A clash with an existing name adds a two-digit suffix starting at _01.
  EXPECT_EQ(second->filename(), "tavrel_inventory_prediction_" + stamp + "_01.csv");
  EXPECT_EQ(read_file(*second).value(), read_file(*first).value());
}

}  // namespace
}  // namespace tavrel
