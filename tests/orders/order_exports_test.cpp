/*
 * Exercises the order-recommendation outputs that reach disk: the CSV text layout, uniquely named
 * CSV and PDF files, the export that recomputes recommendations from saved data, and the PDF save
 * that can record its file name on a weekly run. The OrderExports fixture builds on DataDirTest
 * and creates an "out" folder under the root. It offers helpers to save a stock snapshot and a
 * package master, and to turn a fixed PredictionForOrder into a PredictionStep so no real
 * prediction runs. File names carry a local minute stamp, so tests that compare names wrap their
 * writes in within_one_minute. Failure cases check the returned Error and that no file appeared.
 */
#include <gtest/gtest.h>

#include <set>

#include "records/app_data.hpp"
#include "orders/order_fixtures.hpp"
#include "orders/order_command.hpp"
#include "orders/order_csv.hpp"
#include "orders/order_pdf.hpp"
#include "platform/clock.hpp"
#include "stock_import/snapshot.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

using testing::DataDirTest;
using testing::prediction_row;

// Collects every file and folder below dir as paths relative to it. Passing an error_code means a
// dir that cannot be opened yields an empty set instead of an exception.
std::set<std::string> files_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
    names.insert(std::filesystem::relative(entry.path(), dir).string());
  }
  return names;
}

// Runs `make_two` until both files were made within one minute, and answers
// that minute's stamp with the two paths.
template <class F>
std::pair<std::string, std::vector<std::filesystem::path>> within_one_minute(F make_two) {
  // The stamp is read before and after the writes. If the minute rolled over in between, the two
  // files might carry different stamps, so they are deleted and the pair is made again. Returning
  // only after a same-minute pair is what lets tests expect the "_01" suffix on the second name.
  for (;;) {
    const std::string before = format_local_minute_stamp(now_utc());
    auto paths = make_two();
    if (format_local_minute_stamp(now_utc()) == before) return {before, paths};
    for (const auto& p : paths) std::filesystem::remove(p);
  }
}

OrderRecommendationRequest order_request(std::string stock_id, PackageOverrides overrides = {}) {
  OrderRecommendationRequest request;
  request.stock_snapshot_id = std::move(stock_id);
  request.selected_package_overrides = std::move(overrides);
  return request;
}

// A fully filled row whose name contains a comma and whose warning contains double quotes, so the
// CSV test can check quoting. Its stock of 3.456 and remainder of 8.544 exercise rounding to the
// requested decimal places.
OrderRecommendationRow csv_row() {
  OrderRecommendationRow row;
  row.drug_name = "薬,A";
  row.drug_code = "620000001";
  row.yj_codes = {"1124017F1037", "1124017F2033"};
  row.forecast_quantity = 12;
  row.current_stock_quantity = 3.456;
  row.required_quantity = 12 - 3.456;
  OrderPackageCandidate package;
  package.label = "PTP / 包装総量 100錠";
  row.selected_package = package;
  row.sales_package_unit_code = "14987123456789";
  row.recommended_package_count = 1;
  row.recommended_order_quantity = 100;
  row.calculation_reason = "理由";
  row.warning = "a \"b\" / c";
  row.generated_at = "2026-07-06T00:00:00+00:00";
  row.app_version = "1.2.3";
  return row;
}

// Every CSV starts with this header line, after the optional byte order mark. It has 14 columns,
// and each data line must have the same number of fields.
constexpr std::string_view kHeader =
    "薬剤名,レセ電コード,YJ/個別コード,販売包装単位コード,在庫予測量,現在庫量,差引発注量,推奨包装単位,推奨包装数,"
    "推奨発注量,計算理由,警告,生成日時,app_version\n";

// A field containing a comma or a quote is wrapped in quotes with its inner quotes doubled; " / "
// alone needs no quoting. YJ codes are joined with ';', and absent values become empty fields. The
// last argument sets the decimal places: with 2, the values 3.456 and 8.544 print as 3.46 and
// 8.54, and with 0 they print as 3 and 9. A true second argument prefixes the UTF-8 byte order
// mark. With no rows, only the header is written, even with 255 decimal places.
TEST(OrderCsv, Layout) {
  OrderRecommendationRow bare;
  bare.drug_name = "薬B";
  bare.forecast_quantity = 10;
  bare.required_quantity = 10;
  bare.warning = "x / y";
  const std::vector<OrderRecommendationRow> rows = {csv_row(), bare};
  EXPECT_EQ(order_recommendation_csv_text(rows, false, 2),
            std::string(kHeader) +
                "\"薬,A\",620000001,1124017F1037;1124017F2033,14987123456789,12,3.46,8.54,PTP / 包装総量 100錠,1,100,"
                "理由,\"a \"\"b\"\" / c\",2026-07-06T00:00:00+00:00,1.2.3\n"
                "薬B,,,,10,,10,,,,,x / y,,\n");
  EXPECT_TRUE(order_recommendation_csv_text(rows, false, 0)
                  .substr(kHeader.size())
                  .starts_with("\"薬,A\",620000001,1124017F1037;1124017F2033,14987123456789,12,3,9,PTP"));
  EXPECT_EQ(order_recommendation_csv_text({}, true, 2), "\xEF\xBB\xBF" + std::string(kHeader));
  EXPECT_EQ(order_recommendation_csv_text({}, false, 255), kHeader);
}

class OrderExports : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    out_ = root() / "out";
    std::filesystem::create_directories(out_);
  }

  // Saves a stock snapshot with the given lines and answers its id.
  std::string save_stock(const std::vector<testing::StockLine>& lines) {
    // The snapshot gets a fresh id and import time and is saved under data_dir()/stock_snapshots.
    // If the save fails, the test is marked failed and an empty id is returned; the export reports
    // an empty id as stock not found.
    stock_import::StockSnapshot snapshot;
    snapshot.stock_snapshot_id = stock_import::new_snapshot_id();
    snapshot.imported_at = now_rfc3339();
    snapshot.items = testing::stock_items(lines);
    auto saved = stock_import::save_stock_snapshot(data_dir() / "stock_snapshots", snapshot);
    EXPECT_TRUE(saved);
    return saved ? saved->stock_snapshot_id : "";
  }

  // This is the same master.json path that ComputationInputs overwrites with unparsable text to
  // simulate a broken master.
  void save_master(const std::vector<testing::Package>& packages) {
    HotCodeMaster master;
    master.entries = testing::hot_entries(packages);
    std::filesystem::create_directories(data_dir() / "hot_code_master");
    ASSERT_TRUE(write_json_file_atomic(data_dir() / "hot_code_master" / "master.json", master));
  }

  // The result is copied into the lambda and returned for any request. Tests thereby choose the
  // prediction rows and errors, including errors that make success false, without running a
  // prediction.
  static PredictionStep prediction(PredictionForOrder result) {
    return [result](const InventoryPredictionRequest&) -> Result<PredictionForOrder> { return result; };
  }

  // The export settings shared by these tests: write to out_, with a byte order mark and two
  // decimal places.
  OrderRecommendationExportRequest export_request(std::string stock_id) const {
    OrderRecommendationExportRequest request;
    request.recommendation.stock_snapshot_id = std::move(stock_id);
    request.output_dir = out_.string();
    request.csv_with_bom = true;
    request.decimal_places = 2;
    return request;
  }

  std::filesystem::path out_;
};

// Two writes in the same minute get the same stamp, and the second gets "_01" instead of
// overwriting the first. A folder that does not exist fails with output_write_failed, and so does
// a path that is a file rather than a folder (paths[0]). In both cases nothing under the root
// changes.
TEST_F(OrderExports, CsvNamesAreUniqueAndTheFolderMustExist) {
  const OrderRecommendationRow row = csv_row();
  auto [stamp, paths] = within_one_minute([&] {
    return std::vector{write_order_recommendation_csv(out_, {&row, 1}, false, 2).value(),
                       write_order_recommendation_csv(out_, {&row, 1}, false, 2).value()};
  });
  EXPECT_EQ(paths[0], out_ / ("tavrel_order_recommendation_" + stamp + ".csv"));
  EXPECT_EQ(paths[1], out_ / ("tavrel_order_recommendation_" + stamp + "_01.csv"));
  EXPECT_EQ(read_file(paths[0]).value(), order_recommendation_csv_text({&row, 1}, false, 2));

  const auto before = files_in(root());
  for (const auto& folder : {root() / "missing", paths[0]}) {
    auto failed = write_order_recommendation_csv(folder, {}, false, 2);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (Error{ErrorCode::output_write_failed, "出力先フォルダが見つかりません。"}));
  }
  EXPECT_EQ(files_in(root()), before);
}

// The export reads the saved stock and master, takes its rows and error from the stub prediction,
// and writes one CSV line per row, even though the error makes success false. YJ1 has 20 in stock
// against a forecast of 10, so it orders 0 packages. YJ2 has neither stock nor a master entry, so
// its required 5 is written with the stock and package fields empty.
TEST_F(OrderExports, ExportRecomputesAndWritesEveryRow) {
  const std::string stock_id = save_stock({{.quantity = 20, .unit = "錠", .yj_code = "YJ1"}});
  save_master({{.individual_code = "YJ1", .total_quantity = "100", .total_unit = "錠", .sales_code = "S1"}});
  PredictionForOrder predicted;
  predicted.rows = {prediction_row("", {"YJ1"}, "在庫十分", "錠", 10), prediction_row("", {"YJ2"}, "不足", "錠", 5)};
  predicted.errors = {Error(ErrorCode::file_not_found, "医薬品マスターが見つかりません。")};
  const auto data_before = files_in(data_dir());

  auto result = export_order_recommendation_csv_using(export_request(stock_id), prediction(predicted));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(result->success);
  EXPECT_EQ(result->exported_row_count, 2u);
  EXPECT_EQ(result->error_count, 1u);
  EXPECT_EQ(result->errors.at(0).message, "医薬品マスターが見つかりません。");
  EXPECT_EQ(result->warning_count, result->warnings.size());
  EXPECT_EQ(result->summary.row_count, 2u);
  EXPECT_EQ(result->summary.zero_quantity_count, 1u);
  EXPECT_EQ(result->summary.hot_unmatched_count, 1u);
  ASSERT_TRUE(result->output_csv_path);
  const std::string csv = read_file(*result->output_csv_path).value();
  EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBF" + std::string(kHeader)));
  EXPECT_NE(csv.find("\n在庫十分,,YJ1,S1,10,20,0,PTP / 包装総量 100錠,0,0,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\n不足,,YJ2,,5,,5,,,,"), std::string::npos) << csv;
  // Nothing of the data folder changed.
  EXPECT_EQ(files_in(data_dir()), data_before);
}

TEST_F(OrderExports, ComputationInputs) {
  PredictionForOrder predicted;
  predicted.rows = {prediction_row("", {"YJ1"}, "薬A", "錠", 10), prediction_row("620", {}, "薬B", "錠", 10)};
  const std::string stock_id = save_stock({});

  // No package master: every row says so.
  auto response = build_order_recommendation_response(order_request(stock_id), prediction(predicted));
  ASSERT_TRUE(response);
  EXPECT_TRUE(response->success);
  EXPECT_EQ(response->summary.hot_unmatched_count, response->summary.row_count);
  for (const auto& row : response->rows) EXPECT_NE(row.warning.find("HOTコードマスター未取込"), std::string::npos);

  // A master file that cannot be parsed counts as not imported.
  write_data_file("hot_code_master/master.json", "{");
  response = build_order_recommendation_response(order_request(stock_id), prediction(predicted));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->summary.hot_unmatched_count, 2u);

  // Overrides and usual packages reach the selection.
  save_master({{.individual_code = "YJ1", .total_quantity = "10", .total_unit = "錠", .sales_code = "S10"},
               {.individual_code = "YJ1", .total_quantity = "100", .total_unit = "錠", .sales_code = "S100"},
               {.receipt_codes = {"620"}, .total_quantity = "10", .total_unit = "錠", .sales_code = "R10"},
               {.receipt_codes = {"620"}, .total_quantity = "100", .total_unit = "錠", .sales_code = "R100"}});
  PreferredOrderPackage usual;
  usual.drug_key = "receipt:620";
  usual.package_key = "sales:R100";
  write_data_file("order_recommendation/preferred_order_packages.json",
                  to_json_text(std::vector{usual}, JsonStyle::pretty).value());
  response = build_order_recommendation_response(
      order_request(stock_id, {{"yj:YJ1", "sales:S100"}}), prediction(predicted));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->rows.at(0).selected_package->package_key, "sales:S100");
  EXPECT_EQ(response->rows.at(1).selected_package->package_key, "sales:R100");
  EXPECT_EQ(response->summary.hot_unmatched_count, 0u);

  // Broken usual packages end the computation.
  write_data_file("order_recommendation/preferred_order_packages.json", "");
  // An empty usual-package file counts as broken. The whole call then returns parse_failed instead
  // of a response with row warnings.
  auto failed = build_order_recommendation_response(order_request(stock_id), prediction(predicted));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            (Error{ErrorCode::parse_failed, "いつもの包装単位を解析できませんでした。"}));
}

// An empty or unknown snapshot id fails as file_not_found even though the stub prediction would
// succeed. An error from the prediction step is returned unchanged. No case writes anything to
// out_.
TEST_F(OrderExports, FailuresWriteNoFile) {
  const std::string stock_id = save_stock({});
  struct Case {
    const char* label;
    std::string stock_id;
    PredictionStep predict;
    Error expected;
  };
  const Case cases[] = {
      {"empty stock snapshot id", "", prediction({}),
       (Error{ErrorCode::file_not_found, "現在庫データが見つかりません。"})},
      {"unknown stock snapshot id", "stock_snapshot_20000101000000000", prediction({}),
       (Error{ErrorCode::file_not_found, "現在庫データが見つかりません。"})},
      {"prediction inputs cannot be prepared", stock_id,
       [](const InventoryPredictionRequest&) -> Result<PredictionForOrder> {
         return fail(ErrorCode::parse_failed, "発注対象期間の開始日と終了日を確認してください。");
       },
       (Error{ErrorCode::parse_failed, "発注対象期間の開始日と終了日を確認してください。"})},
  };
  for (const auto& c : cases) {
    auto result = export_order_recommendation_csv_using(export_request(c.stock_id), c.predict);
    ASSERT_FALSE(result) << c.label;
    EXPECT_EQ(result.error(), c.expected) << c.label;
  }
  EXPECT_TRUE(files_in(out_).empty());
}

// A weekly store stand-in that records what was asked of it.
struct FakeWeeklyRuns {
  std::vector<std::string> calls;
  std::optional<Error> check_failure, record_failure;

  // Each callback logs its call as text, then returns the configured error if one is set. Tests
  // can therefore check which weekly-run operations were requested, in what order, and how their
  // failures propagate. The lambdas capture this, so the object must outlive every link it hands
  // out.
  WeeklyRunPdfLink link() {
    return WeeklyRunPdfLink{
        .check_run = [this](const std::string& id) -> Result<void> {
          calls.push_back("check " + id);
          if (check_failure) return std::unexpected(*check_failure);
          return {};
        },
        .record_pdf = [this](const std::string& id, const std::string& name) -> Result<void> {
          calls.push_back("record " + id + " " + name);
          if (record_failure) return std::unexpected(*record_failure);
          return {};
        },
    };
  }
};

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST_F(OrderExports, PdfIsStoredUnchangedUnderANewName) {
  // The explicit length keeps the bytes after the embedded NUL. Together with 0xFF and CR LF, this
  // shows the file is stored byte for byte, with no text conversion.
  const auto bytes = bytes_of(std::string_view("%PDF-1.7\n\0\xFF\r\n%%EOF", 19));
  FakeWeeklyRuns runs;
  std::vector<OrderRecommendationPdfExportResult> results;
  auto [stamp, paths] = within_one_minute([&] {
    results.clear();
    std::vector<std::filesystem::path> made;
    for (int i = 0; i < 2; ++i) {
      auto saved = save_order_recommendation_pdf_using({out_.string(), bytes, std::nullopt}, runs.link());
      EXPECT_TRUE(saved);
      if (!saved) break;
      made.push_back(*saved->output_pdf_path);
      results.push_back(*saved);
    }
    return made;
  });
  ASSERT_EQ(results.size(), 2u);
  // PDF names follow the CSV scheme with a .pdf extension, again adding "_01" for a second save in
  // the same minute.
  EXPECT_EQ(results[0].output_pdf_file_name, "tavrel_order_recommendation_" + stamp + ".pdf");
  EXPECT_EQ(results[1].output_pdf_file_name, "tavrel_order_recommendation_" + stamp + "_01.pdf");
  EXPECT_EQ(paths[0], out_ / results[0].output_pdf_file_name);
  EXPECT_TRUE(results[0].success);
  EXPECT_EQ(results[0].byte_count, bytes.size());
  EXPECT_TRUE(results[0].generated_at.ends_with("+00:00"));
  EXPECT_EQ(read_file(paths[0]).value(), std::string(bytes.begin(), bytes.end()));
  EXPECT_TRUE(runs.calls.empty());  // no run named: the weekly store is not asked
}

// Each case would also fail a later check, so the cases fix the order of checks. A given run id is
// checked first, then the folder, then the signature. The signature is the exact, case-sensitive
// four-byte prefix "%PDF": "%PD", "%PDX" and "%pdf" all fail, and "%PDF" alone passes.
TEST_F(OrderExports, PdfChecksInOrder) {
  struct Case {
    const char* label;
    std::string folder;
    std::string bytes;
    std::optional<std::string> run_id;
    std::optional<Error> check_failure;
    Error expected;
  };
  const auto no_folder = (Error{ErrorCode::output_write_failed, "出力先フォルダが見つかりません。"});
  const auto not_pdf = (Error{ErrorCode::output_write_failed, "PDFデータを保存できませんでした。"});
  const auto no_run = (Error{ErrorCode::output_write_failed, "週次在庫を読み込めませんでした。"});
  const Case cases[] = {
      {"empty bytes", out_.string(), "", std::nullopt, std::nullopt, not_pdf},
      {"three bytes of the signature", out_.string(), "%PD", std::nullopt, std::nullopt, not_pdf},
      {"other signature", out_.string(), "%PDX-1.7", std::nullopt, std::nullopt, not_pdf},
      {"lower case", out_.string(), "%pdf-1.7", std::nullopt, std::nullopt, not_pdf},
      {"folder before signature", (root() / "missing").string(), "", std::nullopt, std::nullopt, no_folder},
      {"run before folder", (root() / "missing").string(), "", "weekly_cockpit_1", no_run, no_run},
  };
  for (const auto& c : cases) {
    FakeWeeklyRuns runs;
    runs.check_failure = c.check_failure;
    auto saved = save_order_recommendation_pdf_using({c.folder, bytes_of(c.bytes), c.run_id}, runs.link());
    ASSERT_FALSE(saved) << c.label;
    EXPECT_EQ(saved.error(), c.expected) << c.label;
  }
  EXPECT_TRUE(files_in(out_).empty());
}

// With a run id, the run is checked before the write and the file name is recorded after it, using
// the generated file name rather than the full path.
TEST_F(OrderExports, PdfNameRecordedOnTheRun) {
  FakeWeeklyRuns runs;
  auto saved = save_order_recommendation_pdf_using({out_.string(), bytes_of("%PDF"), "weekly_cockpit_1"}, runs.link());
  ASSERT_TRUE(saved);
  EXPECT_EQ(runs.calls, (std::vector<std::string>{"check weekly_cockpit_1",
                                                  "record weekly_cockpit_1 " + saved->output_pdf_file_name}));

  // The run cannot take the name: the command fails and the PDF stays.
  runs.record_failure = (Error{ErrorCode::output_write_failed, "週次在庫を保存できませんでした。"});
  auto failed = save_order_recommendation_pdf_using({out_.string(), bytes_of("%PDF"), "weekly_cockpit_1"}, runs.link());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), *runs.record_failure);
  EXPECT_EQ(files_in(out_).size(), 2u);
}

TEST_F(OrderExports, PdfCommandThroughTheDispatcher) {
  // Dumping the path as a JSON string escapes any backslashes or quotes in it before it is spliced
  // into the raw request text.
  const std::string folder = Json(out_.string()).dump();
  // Over the dispatcher, pdfBytes is a JSON array of byte values (here "%PDF-1"). The answer
  // reports byteCount and outputPdfPath in camelCase.
  auto answer = call("save_order_recommendation_pdf",
                     R"({"request":{"outputDir":)" + folder + R"(,"pdfBytes":[37,80,68,70,45,49]}})");
  ASSERT_TRUE(answer.ok) << answer.json;
  const Json result = parse_json(answer.json).value();
  EXPECT_EQ(result["byteCount"], 6);
  EXPECT_EQ(read_file(result["outputPdfPath"].get<std::string>()).value(), "%PDF-1");

  // With a run id, nothing is written while no weekly run can be read.
  answer = call("save_order_recommendation_pdf", R"({"request":{"outputDir":)" + folder +
                                                     R"(,"pdfBytes":[37,80,68,70],"weeklyCockpitRunId":"w_1"}})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(files_in(out_).size(), 1u);

  // A string instead of a byte array fails argument decoding before anything runs. The answer is
  // then a JSON string holding the invalid-args message.
  answer = call("save_order_recommendation_pdf", R"({"request":{"outputDir":)" + folder + R"(,"pdfBytes":"%PDF"}})");
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.json.starts_with("\"invalid args `request` for command `save_order_recommendation_pdf`"))
      << answer.json;
}

}  // namespace
}  // namespace tavrel
