/*
 * Drives the anonymize_and_export_market_csv command end to end in a fresh data directory, using
 * generated data or, when present, real data beside the checkout. The fixture creates an output
 * folder; run fills it in when no folder is given and parses the reply, which is either the result
 * with a success flag or a bare code and message object for a failure. After each run the tests
 * check the CSV bytes, the receipt datasets stored in the data directory, the conversion history,
 * and the order of warnings. They also cover the pharmacy checks, the joining of saved datasets,
 * and which failure wins when several apply.
 */
#include <gtest/gtest.h>

#include "records/settings.hpp"
#include "claims/claims_test_support.hpp"
#include "support/command_fixtures.hpp"
#include "platform/files.hpp"
#include "adopted_drugs/export_history.hpp"
#include "claims/dataset_storage.hpp"
#include "adopted_drugs/adopted_drug_csv.hpp"
#include "stock_import/snapshot.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

class MarketExport : public testing::DataDirTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first so the data directory exists; the output folder is then created
    // because the writer only writes into a folder that already exists.
    DataDirTest::SetUp();
    out_ = scratch_.path() / "out";
    fs::create_directories(out_);
  }

  static Json args(const std::vector<std::string>& paths, std::optional<std::string> master, bool bom = false,
                   std::optional<std::vector<std::string>> saved = std::nullopt, std::string out = "") {
    // savedDatasetIds is set only when ids are given, and an empty out is replaced later by run.
    Json j = testing::market_export_json(paths, out, master, bom);
    if (saved) j["savedDatasetIds"] = *saved;
    return j;
  }
  // The answer as JSON; a failure as its {"code","message"} object.
  Json run(Json a) {
    // An explicit folder, such as a missing one, is kept as given; only the empty value falls back
    // to the fixture's folder.
    if (a["outputDir"] == "") a["outputDir"] = out_.string();
    auto answer = call("anonymize_and_export_market_csv", a.dump());
    // The reply is assumed to be valid JSON; a failure is still JSON, just shaped as a code and
    // message object.
    return parse_json(answer.json).value();
  }
  std::vector<fs::path> csv_files() const {
    std::vector<fs::path> files;
    // Every entry in the output folder is counted, so the size equals the number of CSVs that runs
    // have written.
    for (const auto& e : fs::directory_iterator(out_)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  std::vector<ReceiptDataset> datasets() const {
    return load_all_receipt_datasets(data_dir() / "receipt_datasets").value();
  }
  std::string generated(const std::string& relative) const {
    return (testing::small_data_set().root / relative).string();
  }
  static std::vector<std::string> codes(const Json& warnings) {
    std::vector<std::string> out;
    for (const auto& w : warnings) out.push_back(w["code"].get<std::string>());
    return out;
  }

  testing::ScratchDir scratch_;
  fs::path out_;
};

TEST_F(MarketExport, GeneratedPharmacyEndToEnd) {
  const auto& set = testing::small_data_set();
  std::vector<std::string> own;
  std::string other;
  for (const auto& f : set.claims_files) {
    // Files whose relative path mentions other_pharmacy are kept apart so they can be used for the
    // refusal checks.
    if (f.relative_path.find("other_pharmacy") != std::string::npos) {
      other = generated(f.relative_path);
    } else {
      own.push_back(generated(f.relative_path));
    }
  }
  // Seven inputs, of which one is a copy, give six processed files, a duplicate_file_count of 1
  // and a merge warning whose count is 1.
  ASSERT_EQ(own.size(), 7u);  // six months' files and one copy
  const std::string master = generated(set.master.zip_path);

  Json first = run(args(own, master, true));
  ASSERT_TRUE(first["success"].get<bool>()) << first.dump();
  ASSERT_TRUE(first["snapshotId"].is_string());
  EXPECT_TRUE(first["reportPath"].is_null());
  EXPECT_EQ(first["summary"]["inputFileCount"], 7);
  EXPECT_EQ(first["summary"]["processedFileCount"], 6);
  EXPECT_EQ(first["summary"]["warningCount"], first["warnings"].size());
  EXPECT_EQ(first["warnings"][0]["code"], "SAVED_CONVERSION_DATA_MERGED");
  EXPECT_EQ(first["warnings"][0]["message"],
            "同じ内容の.cyoは保存済み加工データに再登録せず、今回のCSV作成だけに使いました。");
  EXPECT_EQ(first["warnings"][0]["count"], 1);

  // The CSV lists the rows of the new dataset (every file was new), in order.
  auto stored = datasets();
  ASSERT_EQ(stored.size(), 1u);
  const ReceiptDataset& dataset = stored[0];
  EXPECT_EQ(dataset.id, first["snapshotId"].get<std::string>());
  const fs::path csv = first["outputCsvPath"].get<std::string>();
  EXPECT_EQ(csv.parent_path(), out_);
  const std::string bytes = read_file(csv).value();
  // The file matches the stored rows rendered with the BOM, which shows the dataset keeps the rows
  // in the order they were exported.
  EXPECT_EQ(bytes, market_csv_bytes(dataset.adopted_drug_rows, true));
  EXPECT_TRUE(
      bytes.starts_with("\xEF\xBB\xBF"
                        "drug_name,yj_codes,INDEX\n"));
  // Lines equal the exported drug count plus one header line, and no CR appears in the output.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), first["exportedDrugCount"].get<int>() + 1);
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
  EXPECT_NE(bytes.find("\"\""), std::string::npos);  // the name holding a double quote

  EXPECT_EQ(dataset.source, ReceiptDatasetSource::conversion);
  EXPECT_EQ(dataset.input_file_count, 6u);
  EXPECT_EQ(dataset.file_fingerprints.size(), 6u);
  ASSERT_TRUE(dataset.pharmacy_fingerprint);
  // The pharmacy fingerprint is kept as a 64-character string.
  EXPECT_EQ(dataset.pharmacy_fingerprint->size(), 64u);
  EXPECT_EQ(dataset.output_csv_file_name, csv.filename().string());
  EXPECT_EQ(dataset.import_summary.duplicate_file_count, 1u);
  EXPECT_TRUE(dataset.import_summary.pharmacy_verified);
  // new_event_count matches the number of events stored in the dataset.
  EXPECT_EQ(dataset.import_summary.new_event_count, dataset.inventory_events.size());
  EXPECT_FALSE(dataset.inventory_events.empty());
  // Nothing of the patients or the pharmacy in the clear.
  const std::string stored_text = read_file(data_dir() / "receipt_datasets" / (dataset.id + ".json")).value();
  EXPECT_EQ(stored_text.find("4512345"), std::string::npos);

  auto history = get_conversion_history().value();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].output_csv_file_name, csv.filename().string());
  EXPECT_EQ(history[0].exported_drug_count, first["exportedDrugCount"]);
  EXPECT_EQ(history[0].processed_file_count, 6u);

  // The same files again: recognised, used for the CSV, not stored again.
  Json again = run(args(own, master, true));
  EXPECT_TRUE(again["success"].get<bool>());
  EXPECT_TRUE(again["snapshotId"].is_null());
  EXPECT_EQ(again["warnings"][0]["count"], 7);
  EXPECT_EQ(again["exportedDrugCount"], first["exportedDrugCount"]);
  EXPECT_EQ(datasets().size(), 1u);
  EXPECT_EQ(csv_files().size(), 2u);
  EXPECT_EQ(get_conversion_history().value().size(), 2u);

  // Another pharmacy is refused, alone or mixed in; nothing is written.
  EXPECT_EQ(run(args({other}, master)),
            (Json{{"code", "UNSAFE_OUTPUT_DETECTED"},
                  {"message",
                   "保存済み加工データと異なる薬局の."
                   "cyoの可能性があります。別店舗のデータなら在庫予測データをリセットしてから取り込んでください。"}}));
  EXPECT_EQ(run(args({own[0], other}, master))["code"], "PARSE_FAILED");
  EXPECT_EQ(csv_files().size(), 2u);
  EXPECT_EQ(get_conversion_history().value().size(), 2u);

  // Once the datasets are gone the other pharmacy may come in.
  EXPECT_EQ(call("clear_receipt_datasets_command").json, "1");
  EXPECT_TRUE(run(args({other}, master))["snapshotId"].is_string());
}

// Claims lines of one pharmacy dispensing the given drug codes in April 2024.
std::string claims_text(const std::vector<std::string>& codes) {
  // Lines end with CRLF. The YK line carries the pharmacy, the RE line the month 202404, and each
  // IY line one drug code.
  std::string text = "YK,1,13,4,1234567,,薬局\r\nRE,1,1127,202404,患者\r\n";
  for (const auto& code : codes) text += "IY,1," + code + ",2\r\n";
  return text;
}

TEST_F(MarketExport, RealDrugMasterAndStockIndex) {
  auto realdata = testing::realdata_dir();
  // This test needs the real drug master, so it is skipped when that data is absent.
  if (!realdata) GTEST_SKIP() << "no real data beside the checkout";
  const std::string master = (*realdata / "drug_master" / "y_ALL20240321.zip").string();
  const auto claims = scratch_.write(
      "april.cyo", claims_text({"622887100", "610406378", "630010001", "620034201", "999999999", "630010001"}));

  // The newest stock snapshot gives the shelf: by YJ code before claims code.
  stock_import::StockSnapshot snapshot;
  snapshot.stock_snapshot_id = "stock_snapshot_1";
  snapshot.imported_at = "2026-01-01T00:00:00+00:00";
  auto item = [](std::optional<std::string> yj, std::optional<std::string> code, std::string shelf) {
    stock_import::StockItem i;
    i.yj_code = std::move(yj);
    i.receipt_code = std::move(code);
    i.shelf_location = std::move(shelf);
    return i;
  };
  // 1124-003f2010 still matches after its hyphen is removed and it is upper-cased, and its shelf
  // is trimmed to A-1. The blank shelf for 8114004G3020 gives way to D,4, found by claims code.
  // 63001 0001 matches 630010001 once the space is removed.
  snapshot.items = {item(std::nullopt, "620034201", "B-2"), item("1124-003f2010", std::nullopt, " A-1 "),
                    item("8114004G3020", std::nullopt, "  "), item(std::nullopt, "610406378", "D,4"),
                    item(std::nullopt, "63001 0001", "C-3")};
  const fs::path stock_dir = data_dir() / "stock_snapshots";
  ASSERT_TRUE(stock_import::save_stock_snapshot(stock_dir, snapshot));
  auto older = snapshot;
  older.stock_snapshot_id = "stock_snapshot_0";
  older.imported_at = "2025-01-01T00:00:00+00:00";
  // The older snapshot's OLD shelf for 999999999 never appears, because only the newest snapshot
  // is read.
  older.items = {item(std::nullopt, "999999999", "OLD")};
  ASSERT_TRUE(stock_import::save_stock_snapshot(stock_dir, older));

  Json result = run(args({claims}, master));
  ASSERT_TRUE(result["success"].get<bool>()) << result.dump();
  // Two claims codes share one YJ code and are merged into the row shelved A-1, so B-2 does not
  // appear. 999999999 has no master entry and becomes the empty row.
  EXPECT_EQ(read_file(result["outputCsvPath"].get<std::string>()).value(),
            "drug_name,yj_codes,INDEX\n"
            "ニトラゼパム錠５ｍｇ「ツルハラ」,1124003F2010,A-1\n"
            "薬剤料減点（合算薬剤料上限超）,,C-3\n"
            "ＭＳコンチン錠６０ｍｇ,8114004G3020,\"D,4\"\n"
            ",,\n");
  // Claims from one month, 202404, give the one-month judgement period.
  EXPECT_EQ(result["summary"]["judgementPeriod"], "直近1か月");
  EXPECT_EQ(result["summary"]["extractedDrugCount"], 6);
  EXPECT_EQ(result["summary"]["exportedDrugCount"], 4);
  // Reader, stage 1 and stage 3 warnings first, then those of the new dataset.
  const std::vector<std::string> before_dataset = {"DRUG_MASTER_NOT_FOUND", "DUPLICATE_DRUG_MERGED",
                                                   "DUPLICATE_DRUG_MERGED"};
  auto warnings = codes(result["warnings"]);
  ASSERT_GE(warnings.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(warnings.begin(), warnings.begin() + 3), before_dataset);
  EXPECT_EQ(result["warnings"][1]["count"], 1);  // six usages, five codes
  EXPECT_EQ(result["warnings"][2]["message"], "同一YJ/個別医薬品コードの採用薬候補を1行に統合しました。");

  // The saved rows carry no index: it belongs to this export only.
  const auto saved = datasets();
  // Shelf indexes are added at export time only, so every saved row has an empty index.
  for (const auto& r : saved[0].adopted_drug_rows) EXPECT_EQ(r.index, "");
}

TEST_F(MarketExport, OneDrugWithTwoYjCodesGivesOneLinePerCode) {
  const auto& set = testing::small_data_set();
  const std::string code = set.master.duplicate_code;
  const auto claims = scratch_.write("two.cyo", claims_text({code, code}));
  Json result = run(args({claims}, generated(set.master.zip_path)));
  ASSERT_TRUE(result["success"].get<bool>()) << result.dump();
  const std::string bytes = read_file(result["outputCsvPath"].get<std::string>()).value();
  // One claims code that maps to two YJ codes gives two CSV lines with the same name, one for each
  // code.
  EXPECT_EQ(bytes,
            "drug_name,yj_codes,INDEX\n"
            "フェキソフェナジン錠５０ｍｇ「ニプロ」,1497889F9278,\n"
            "フェキソフェナジン錠５０ｍｇ「ニプロ」,1497889F9279,\n");
  // The saved row keeps both codes split the same way.
  auto saved = datasets().at(0).adopted_drug_rows;
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].drug_code, code);
  EXPECT_EQ(saved[1].drug_code, code);
}

TEST_F(MarketExport, SavedDatasetsJoinTheExport) {
  auto realdata = testing::realdata_dir();
  if (!realdata) GTEST_SKIP() << "no real data beside the checkout";
  const std::string master = (*realdata / "drug_master" / "y_ALL20240321.zip").string();
  Json first = run(args({scratch_.write("a.cyo", claims_text({"610406378", "610406079"}))}, master));
  const std::string id = first["snapshotId"].get<std::string>();

  // With no files, only the saved ids are used: the valid id gives rows, "missing" gives
  // FILE_NOT_FOUND and "../x" gives UNSAFE_OUTPUT_DETECTED. The errors make success false, but the
  // CSV is still written.
  Json result = run(args({}, master, false, std::vector<std::string>{id, "missing", "../x"}));
  EXPECT_FALSE(result["success"].get<bool>());
  EXPECT_TRUE(result["snapshotId"].is_null());
  EXPECT_EQ(result["errors"], (Json{{{"code", "FILE_NOT_FOUND"},
                                     {"message", "保存済み加工データが見つかりませんでした。"},
                                     {"fileName", nullptr}},
                                    {{"code", "UNSAFE_OUTPUT_DETECTED"},
                                     {"message", "保存済み加工データのIDが不正です。"},
                                     {"fileName", nullptr}}}));
  EXPECT_EQ(result["summary"]["inputFileCount"], 0);
  EXPECT_EQ(result["summary"]["processedFileCount"], 0);
  EXPECT_EQ(result["summary"]["extractedDrugCount"], 2);
  // savedSnapshotCount counts all three requested ids, including the two that failed.
  EXPECT_EQ(result["summary"]["savedSnapshotCount"], 3);
  EXPECT_EQ(result["summary"]["errorCount"], 2);
  EXPECT_EQ(codes(result["warnings"]), (std::vector<std::string>{"SAVED_CONVERSION_DATA_MERGED"}));
  EXPECT_EQ(read_file(result["outputCsvPath"].get<std::string>()).value(),
            "drug_name,yj_codes,INDEX\nガスター散２％,2325003B2029,\nＭＳコンチン錠６０ｍｇ,8114004G3020,\n");
  // No files were read, so no new dataset is stored.
  EXPECT_EQ(datasets().size(), 1u);
}

TEST_F(MarketExport, FailuresAndTheirPrecedence) {
  const auto mine = scratch_.write("mine.cyo", claims_text({"610406378"}));
  const auto other = scratch_.write("other.cyo", "YK,1,13,4,7654321\r\nIY,1,610406378,1\r\n");
  const std::string missing_dir = (scratch_.path() / "nowhere").string();

  // Several pharmacies are found before the output folder is looked at.
  EXPECT_EQ(run(args({mine, other}, std::nullopt, false, std::nullopt, missing_dir))["code"], "PARSE_FAILED");
  EXPECT_EQ(run(args({(scratch_.path() / "gone.cyo").string()}, std::nullopt))["code"], "FILE_NOT_FOUND");
  EXPECT_EQ(run(args({scratch_.write("x.txt", "")}, std::nullopt))["code"], "INVALID_EXTENSION");
  // For a single valid file, the missing output folder is the failure reported.
  EXPECT_EQ(run(args({mine}, std::nullopt, false, std::nullopt, missing_dir)),
            (Json{{"code", "OUTPUT_WRITE_FAILED"}, {"message", "出力先フォルダが見つかりません。"}}));
  // A run that ended early leaves nothing behind.
  EXPECT_FALSE(fs::exists(data_dir() / "receipt_datasets"));
  EXPECT_TRUE(get_conversion_history().value().empty());

  // A drug master that cannot be loaded with nothing selected: no rows and an
  // error, so nothing is written.
  const std::string bad_master = (scratch_.path() / "no_master.csv").string();
  // A master that cannot be loaded, with no files: there are no rows, errorCount is 1 and the
  // period is unknown, so no CSV is written and outputCsvPath is null.
  Json empty = run(args({}, bad_master));
  EXPECT_FALSE(empty["success"].get<bool>());
  EXPECT_TRUE(empty["outputCsvPath"].is_null());
  EXPECT_EQ(empty["errorCount"], 1);
  EXPECT_EQ(empty["summary"]["judgementPeriod"], "期間不明");
  EXPECT_TRUE(csv_files().empty());

  // With files the CSV is still written, without names, and success is false.
  Json nameless = run(args({mine}, bad_master));
  EXPECT_FALSE(nameless["success"].get<bool>());
  // Without a master the drug name and YJ code stay empty, leaving one ",," row below the header.
  EXPECT_EQ(read_file(nameless["outputCsvPath"].get<std::string>()).value(), "drug_name,yj_codes,INDEX\n,,\n");
  EXPECT_EQ(codes(nameless["warnings"])[0], "DRUG_MASTER_NOT_CONFIGURED");

  // Nothing selected and nothing wrong: a CSV of the header line alone.
  AppSettings settings;
  // With save_history turned off, a successful run adds no history entry; the count before the run
  // is taken only after the setting is saved.
  settings.save_history = false;
  ASSERT_TRUE(update_settings(settings));
  const auto history_before = get_conversion_history().value().size();
  Json header_only = run(args({}, std::nullopt));
  EXPECT_TRUE(header_only["success"].get<bool>());
  EXPECT_EQ(read_file(header_only["outputCsvPath"].get<std::string>()).value(), "drug_name,yj_codes,INDEX\n");
  EXPECT_EQ(get_conversion_history().value().size(), history_before);  // history switched off
}

}  // namespace
}  // namespace tavrel
