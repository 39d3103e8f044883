// Stored records written and read back: each record's text as its writer
// produces it today (key order, absent values as null, numbers), read back
// to the same record, and the reading rules its field list sets.
#include <gtest/gtest.h>

#include <concepts>
#include <functional>

#include "adopted_drugs/export_history.hpp"
#include "adopted_drugs/export_records.hpp"
#include "adopted_drugs/export_snapshots.hpp"
#include "commands/legal_consent.hpp"
#include "orders/order_package.hpp"
#include "orders/preferred_packages.hpp"
#include "prediction/prediction_records.hpp"
#include "records/settings.hpp"
#include "stock_import/column_inference.hpp"
#include "stock_import/mapping.hpp"
#include "stock_import/normalizer.hpp"
#include "stock_import/snapshot.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

using namespace stock_import;

// One record's stored text with what reads it back: `reread` reads a text
// as the record and writes the record again (compact), or answers the
// reader's failure; `reads_back` tells whether a text reads as the record
// the text was written from.
struct StoredCase {
  std::string label;
  // This name must match the one the reader puts in its "expected struct" message for a non-object
  // text.
  std::string record_name;
  // Writes the captured record in the given style. Writing these records is expected to succeed.
  std::function<std::string(JsonStyle)> write;
  std::function<Result<std::string>(std::string_view)> reread;
  std::function<bool(std::string_view)> reads_back;
  // The exact compact text today's writer produces for the record.
  std::string stored;
  // The keys that may be missing or null; every other key is required.
  std::vector<std::string> optional_keys;
};

// Erases the record type behind std::function, so records of unrelated types sit in one list. Each
// lambda holds its own copy of the value.
template <class T>
StoredCase stored_case(std::string label, std::string record_name, T value, std::string stored,
                       std::vector<std::string> optional_keys = {}) {
  StoredCase c;
  c.label = std::move(label);
  c.record_name = std::move(record_name);
  // value() throws std::bad_expected_access if writing fails, which fails the test instead of
  // comparing garbage.
  c.write = [value](JsonStyle style) { return to_json_text(value, style).value(); };
  c.reread = [](std::string_view text) -> Result<std::string> {
    auto read = read_json_text<T>(text);
    // Passes on the reader's own error so the tests can check its exact message.
    if (!read) return std::unexpected(read.error());
    return to_json_text(*read).value();
  };
  c.reads_back = [value](std::string_view text) {
    auto read = read_json_text<T>(text);
    // Records without operator== are compared by their compact written text instead.
    if constexpr (std::equality_comparable<T>) {
      return read && *read == value;
    } else {
      return read && to_json_text(*read).value() == to_json_text(value).value();
    }
  };
  c.stored = std::move(stored);
  c.optional_keys = std::move(optional_keys);
  return c;
}

// Every field is set, so no null appears in the warnings of the snapshot cases that reuse it.
SafeWarning warning() {
  SafeWarning w;
  w.code = WarningCode::missing_drug_code;
  w.message = "薬品コードがありません。";
  w.file_name = "a.csv";
  w.count = 2;
  return w;
}

// Every column is named, so no key of the written mapping is null.
StockColumnMapping full_mapping() {
  StockColumnMapping m;
  m.drug_name = "薬品名";
  m.current_stock_quantity = "在庫数";
  m.stock_unit = "単位";
  m.yj_code = "YJ";
  m.receipt_code = "レセ";
  m.dosage_form = "剤形";
  m.generic_name = "一般名";
  m.stock_value = "金額";
  m.supplier = "卸";
  m.shelf_location = "棚";
  m.last_stock_date = "最終入庫日";
  return m;
}

// Every optional field is set. 120.5 keeps its fraction, and 1234.0 shows an integral double
// written with ".0".
StockItem full_item() {
  StockItem i;
  i.drug_name = "アムロジピン錠5mg";
  i.current_stock_quantity = 120.5;
  i.stock_unit = "錠";
  i.yj_code = "2171022F1020";
  i.receipt_code = "620000001";
  i.dosage_form = "錠剤";
  i.generic_name = "アムロジピン";
  i.stock_value = 1234.0;
  i.supplier = "卸A";
  i.shelf_location = "A-1";
  i.last_stock_date = "2026-11-30";
  i.source_row_number = 7;
  return i;
}

// Only the required fields are set. The quantity 3 is written as 3.0 because the field is a
// double.
StockItem sparse_item() {
  StockItem i;
  i.drug_name = "湿布";
  i.current_stock_quantity = 3;
  i.stock_unit = "枚";
  i.source_row_number = 2;
  return i;
}

// With full false, the five fields listed in package_optional stay unset. 0.1 checks that the
// shortest float form is kept in stored files.
PreferredOrderPackage preferred(bool full) {
  PreferredOrderPackage p;
  p.drug_key = "yj:2171022F1020";
  p.package_key = "sales:04987123456789";
  p.label = "PTP 100錠";
  if (full) {
    p.package_unit_quantity = 10;
    p.package_unit_unit = "錠";
    p.package_total_quantity = 0.1;
    p.package_total_unit = "錠";
    p.sales_package_unit_code = "04987123456789";
  }
  p.package_quantity = 100;
  p.package_unit = "錠";
  p.package_form = "PTP";
  p.hot13 = "1234567010101";
  p.individual_drug_code = "2171022F1020";
  p.receipt_codes = {"620000001", "620000002"};
  p.saved_at = "2026-12-01T09:00:00.000+00:00";
  return p;
}

ConversionSummary summary() {
  // The values are positional and follow the struct's field order, the same order as the keys in
  // summary_text.
  return ConversionSummary{3, 2, 1000, 40, 38, 1, 4, 0, "2026-01〜2026-06"};
}

ConversionSnapshot conversion_snapshot(bool full) {
  ConversionSnapshot s;
  s.id = "conversion_20261201";
  s.generated_at = "2026-12-01T09:00:00+09:00";
  if (full) {
    s.output_csv_file_name = "adopted.csv";
    s.report_file_name = "report.html";
    AdoptedDrugRow row;
    row.drug_code = "d1";
    row.yj_codes = {"2171022F1020"};
    row.drug_name = "アムロジピン錠5mg";
    row.index = "1";
    row.unit = "錠";
    row.first_seen_month = "2026-01";
    row.last_seen_month = "2026-06";
    row.source_file_count = 2;
    row.total_dispensed_quantity = 1.5;
    row.quantity_stats_included = true;
    row.judgement_period = "2026-01〜2026-06";
    // The stored text below spells out this constant's value, so changing the constant changes
    // that text.
    row.generated_by = std::string(kGeneratedBy);
    row.generated_at = s.generated_at;
    row.app_version = "1.2.3";
    s.rows.push_back(row);
    s.warnings.push_back(warning());
    // The file name is the third constructor argument and is written as the error's fileName.
    s.errors.emplace_back(ErrorCode::read_failed, "読み取れませんでした。", "b.UKE");
    s.quantity_stats_included = true;
  }
  s.summary = summary();
  s.app_version = "1.2.3";
  return s;
}

// The cases are built afresh on each call, so each test gets its own copies.
std::vector<StoredCase> stored_cases() {
  std::vector<StoredCase> cases;

  AppSettings settings;
  settings.decimal_places = 3;
  settings.check_updates_on_startup = true;
  settings.drug_master_path = "/home/a/master.csv";
  settings.drug_master_imported_at = "2026-12-01T09:00:00+00:00";
  settings.adopted_medicine_upload_url = "https://example.invalid/up";
  settings.dead_stock_candidate_upload_url = "https://example.invalid/dead";
  const std::vector<std::string> settings_optional{"drugMasterPath", "drugMasterImportedAt",
                                                   "adoptedMedicineUploadUrl", "deadStockCandidateUploadUrl"};
  cases.push_back(stored_case(
      "settings", "AppSettings", settings,
      R"({"csvWithBom":true,"includeQuantityStatsByDefault":false,"decimalPlaces":3,"confirmOverwrite":true,)"
      R"("checkUpdatesOnStartup":true,"saveHistory":true,"includeInputFileNamesInReport":true,)"
      R"("drugMasterPath":"/home/a/master.csv","drugMasterImportedAt":"2026-12-01T09:00:00+00:00",)"
      R"("adoptedMedicineUploadUrl":"https://example.invalid/up",)"
      R"("deadStockCandidateUploadUrl":"https://example.invalid/dead"})",
      settings_optional));
  // A default AppSettings writes decimalPlaces 2 and checkUpdatesOnStartup false, and all four
  // optional paths and URLs as null.
  cases.push_back(stored_case(
      "settings by default", "AppSettings", AppSettings{},
      R"({"csvWithBom":true,"includeQuantityStatsByDefault":false,"decimalPlaces":2,"confirmOverwrite":true,)"
      R"("checkUpdatesOnStartup":false,"saveHistory":true,"includeInputFileNamesInReport":true,)"
      R"("drugMasterPath":null,"drugMasterImportedAt":null,"adoptedMedicineUploadUrl":null,)"
      R"("deadStockCandidateUploadUrl":null})",
      settings_optional));

  cases.push_back(stored_case(
      "business days", "BusinessDaysConfig", BusinessDaysConfig{true, true, false, true, true, true, false},
      R"({"monday":true,"tuesday":true,"wednesday":false,"thursday":true,"friday":true,"saturday":true,)"
      R"("sunday":false})"));

  cases.push_back(stored_case(
      "conversion history entry", "ConversionHistoryEntry",
      ConversionHistoryEntry{"2026-12-01T09:00:00+09:00", "adopted.csv", 2, 38, 4, "2026-01〜2026-06", "1.2.3"},
      R"({"executedAt":"2026-12-01T09:00:00+09:00","outputCsvFileName":"adopted.csv","processedFileCount":2,)"
      R"("exportedDrugCount":38,"warningCount":4,"judgementPeriod":"2026-01〜2026-06","appVersion":"1.2.3"})"));

  // This text is spliced into both snapshot texts, so the summary's written form is stated only
  // once.
  const std::string summary_text =
      R"({"inputFileCount":3,"processedFileCount":2,"totalRecordCount":1000,"extractedDrugCount":40,)"
      R"("exportedDrugCount":38,"savedSnapshotCount":1,"warningCount":4,"errorCount":0,)"
      R"("judgementPeriod":"2026-01〜2026-06"})";
  cases.push_back(stored_case("conversion summary", "ConversionSummary", summary(), summary_text));

  // The reading-rules test probes only top-level keys, so these two are the snapshot's only
  // optional keys. Nested row fields such as adopted, which takes its default here, are not
  // probed.
  const std::vector<std::string> snapshot_optional{"outputCsvFileName", "reportFileName"};
  cases.push_back(stored_case(
      "conversion snapshot", "ConversionSnapshot", conversion_snapshot(true),
      R"({"id":"conversion_20261201","generatedAt":"2026-12-01T09:00:00+09:00","outputCsvFileName":"adopted.csv",)"
      R"("reportFileName":"report.html","rows":[{"drugCode":"d1","yjCodes":["2171022F1020"],)"
      R"("drugName":"アムロジピン錠5mg","index":"1","unit":"錠","adopted":true,"firstSeenMonth":"2026-01",)"
      R"("lastSeenMonth":"2026-06","sourceFileCount":2,"totalDispensedQuantity":1.5,)"
      R"("quantityStatsIncluded":true,"judgementPeriod":"2026-01〜2026-06","generatedBy":"TavrelOrrin",)"
      R"("generatedAt":"2026-12-01T09:00:00+09:00","appVersion":"1.2.3"}],"summary":)" +
          summary_text +
          R"(,"warnings":[{"code":"MISSING_DRUG_CODE","message":"薬品コードがありません。",)"
          R"("fileName":"a.csv","count":2}],"errors":[{"code":"READ_FAILED","message":"読み取れませんでした。",)"
          R"("fileName":"b.UKE"}],"quantityStatsIncluded":true,"appVersion":"1.2.3"})",
      snapshot_optional));
  cases.push_back(stored_case(
      "conversion snapshot, nothing found", "ConversionSnapshot", conversion_snapshot(false),
      R"({"id":"conversion_20261201","generatedAt":"2026-12-01T09:00:00+09:00","outputCsvFileName":null,)"
      R"("reportFileName":null,"rows":[],"summary":)" +
          summary_text + R"(,"warnings":[],"errors":[],"quantityStatsIncluded":false,"appVersion":"1.2.3"})",
      snapshot_optional));

  cases.push_back(stored_case(
      "legal consent", "LegalConsentRecord",
      LegalConsentRecord{"terms_1", "privacy_1", "dpa_1", "2026-12-01T09:00:00+00:00", "1.2.3"},
      R"({"termsVersion":"terms_1","privacyVersion":"privacy_1","dpaVersion":"dpa_1",)"
      R"("acceptedAt":"2026-12-01T09:00:00+00:00","appVersion":"1.2.3"})"));

  const std::vector<std::string> package_optional{"packageUnitQuantity", "packageUnitUnit", "packageTotalQuantity",
                                                  "packageTotalUnit", "salesPackageUnitCode"};
  // packageQuantity is a double, so 100 is written as 100.0, like the other quantities.
  cases.push_back(stored_case(
      "usual package", "PreferredOrderPackage", preferred(true),
      R"({"drugKey":"yj:2171022F1020","packageKey":"sales:04987123456789","label":"PTP 100錠",)"
      R"("packageUnitQuantity":10.0,"packageUnitUnit":"錠","packageTotalQuantity":0.1,"packageTotalUnit":"錠",)"
      R"("packageQuantity":100.0,"packageUnit":"錠","packageForm":"PTP","salesPackageUnitCode":"04987123456789",)"
      R"("hot13":"1234567010101","individualDrugCode":"2171022F1020","receiptCodes":["620000001","620000002"],)"
      R"("savedAt":"2026-12-01T09:00:00.000+00:00"})",
      package_optional));
  cases.push_back(stored_case(
      "usual package without quantities", "PreferredOrderPackage", preferred(false),
      R"({"drugKey":"yj:2171022F1020","packageKey":"sales:04987123456789","label":"PTP 100錠",)"
      R"("packageUnitQuantity":null,"packageUnitUnit":null,"packageTotalQuantity":null,"packageTotalUnit":null,)"
      R"("packageQuantity":100.0,"packageUnit":"錠","packageForm":"PTP","salesPackageUnitCode":null,)"
      R"("hot13":"1234567010101","individualDrugCode":"2171022F1020","receiptCodes":["620000001","620000002"],)"
      R"("savedAt":"2026-12-01T09:00:00.000+00:00"})",
      package_optional));

  // This text is spliced into the saved mapping's text as its columnMapping.
  const std::string full_mapping_text =
      R"({"drugName":"薬品名","currentStockQuantity":"在庫数","stockUnit":"単位","yjCode":"YJ","receiptCode":"レセ",)"
      R"("dosageForm":"剤形","genericName":"一般名","stockValue":"金額","supplier":"卸","shelfLocation":"棚",)"
      R"("lastStockDate":"最終入庫日"})";
  // Every key of a mapping is optional, so even a mapping naming no column at all reads back.
  const std::vector<std::string> mapping_optional{"drugName",    "currentStockQuantity", "stockUnit", "yjCode",
                                                  "receiptCode", "dosageForm",           "genericName",
                                                  "stockValue",  "supplier",             "shelfLocation",
                                                  "lastStockDate"};
  cases.push_back(stored_case("column mapping", "StockColumnMapping", full_mapping(), full_mapping_text,
                              mapping_optional));
  StockColumnMapping sparse_mapping;
  sparse_mapping.drug_name = "品名";
  // An empty string is kept apart from an absent value and is written as "", not null.
  sparse_mapping.stock_unit = "";
  cases.push_back(stored_case(
      "column mapping, few columns", "StockColumnMapping", sparse_mapping,
      R"({"drugName":"品名","currentStockQuantity":null,"stockUnit":"","yjCode":null,"receiptCode":null,)"
      R"("dosageForm":null,"genericName":null,"stockValue":null,"supplier":null,"shelfLocation":null,)"
      R"("lastStockDate":null})",
      mapping_optional));

  // The values are positional: id, display name, two timestamps, header signature, mapping, source
  // app hint and last-used time.
  SavedStockColumnMapping saved{"stock_mapping_20261201090000000", "現在庫CSVカラム対応",
                                "2026-12-01T09:00:00+00:00",       "2026-12-02T09:00:00+00:00",
                                "sha:abc",                          full_mapping(),
                                "在庫アプリ",                       "2026-12-03T09:00:00+00:00"};
  const std::vector<std::string> saved_optional{"sourceAppHint", "lastUsedAt"};
  cases.push_back(stored_case(
      "saved column mapping", "SavedStockColumnMapping", saved,
      R"({"mappingId":"stock_mapping_20261201090000000","displayName":"現在庫CSVカラム対応",)"
      R"("createdAt":"2026-12-01T09:00:00+00:00","updatedAt":"2026-12-02T09:00:00+00:00",)"
      R"("headerSignature":"sha:abc","columnMapping":)" +
          full_mapping_text +
          R"(,"sourceAppHint":"在庫アプリ","lastUsedAt":"2026-12-03T09:00:00+00:00"})",
      saved_optional));

  // drugName, currentStockQuantity, stockUnit and sourceRowNumber are the item's required keys.
  const std::vector<std::string> item_optional{"yjCode",   "receiptCode",   "dosageForm",   "genericName",
                                               "stockValue", "supplier", "shelfLocation", "lastStockDate"};
  const std::string full_item_text =
      R"({"drugName":"アムロジピン錠5mg","currentStockQuantity":120.5,"stockUnit":"錠","yjCode":"2171022F1020",)"
      R"("receiptCode":"620000001","dosageForm":"錠剤","genericName":"アムロジピン","stockValue":1234.0,)"
      R"("supplier":"卸A","shelfLocation":"A-1","lastStockDate":"2026-11-30","sourceRowNumber":7})";
  const std::string sparse_item_text =
      R"({"drugName":"湿布","currentStockQuantity":3.0,"stockUnit":"枚","yjCode":null,"receiptCode":null,)"
      R"("dosageForm":null,"genericName":null,"stockValue":null,"supplier":null,"shelfLocation":null,)"
      R"("lastStockDate":null,"sourceRowNumber":2})";
  cases.push_back(stored_case("stock item", "StockItem", full_item(), full_item_text, item_optional));
  cases.push_back(stored_case("stock item, names only", "StockItem", sparse_item(), sparse_item_text, item_optional));

  StockSnapshot snapshot;
  snapshot.stock_snapshot_id = "stock_snapshot_20261201090000000";
  snapshot.imported_at = "2026-12-01T09:00:00+00:00";
  snapshot.stock_as_of_date = "2026-11-30";
  snapshot.source_file_basename = "stock.csv";
  snapshot.source_file_hash = "0123abcd";
  snapshot.row_count = 3;
  snapshot.valid_row_count = 2;
  snapshot.warning_count = 1;
  snapshot.mapping_id = "stock_mapping_20261201090000000";
  snapshot.app_version = "1.2.3";
  snapshot.items = {full_item(), sparse_item()};
  snapshot.warnings = {warning()};
  const std::vector<std::string> snapshot_keys_optional{"stockAsOfDate", "mappingId"};
  cases.push_back(stored_case(
      "stock snapshot", "StockSnapshot", snapshot,
      R"({"stockSnapshotId":"stock_snapshot_20261201090000000","importedAt":"2026-12-01T09:00:00+00:00",)"
      R"("stockAsOfDate":"2026-11-30","sourceFileBasename":"stock.csv","sourceFileHash":"0123abcd",)"
      R"("rowCount":3,"validRowCount":2,"warningCount":1,"mappingId":"stock_mapping_20261201090000000",)"
      R"("appVersion":"1.2.3","items":[)" +
          full_item_text + "," + sparse_item_text +
          R"(],"warnings":[{"code":"MISSING_DRUG_CODE","message":"薬品コードがありません。",)"
          R"("fileName":"a.csv","count":2}]})",
      snapshot_keys_optional));
  // The counts stay at 3, 2 and 1 although the lists are emptied, so the writer does not derive
  // those counts from the lists.
  StockSnapshot empty_snapshot = snapshot;
  empty_snapshot.stock_as_of_date.reset();
  empty_snapshot.mapping_id.reset();
  empty_snapshot.items.clear();
  empty_snapshot.warnings.clear();
  cases.push_back(stored_case(
      "stock snapshot without rows", "StockSnapshot", empty_snapshot,
      R"({"stockSnapshotId":"stock_snapshot_20261201090000000","importedAt":"2026-12-01T09:00:00+00:00",)"
      R"("stockAsOfDate":null,"sourceFileBasename":"stock.csv","sourceFileHash":"0123abcd",)"
      R"("rowCount":3,"validRowCount":2,"warningCount":1,"mappingId":null,)"
      R"("appVersion":"1.2.3","items":[],"warnings":[]})",
      snapshot_keys_optional));
  return cases;
}

TEST(StoredRecords, WrittenAsTodayAndReadBackTheSame) {
  for (const auto& c : stored_cases()) {
    SCOPED_TRACE(c.label);
    // Any change to key order, null handling or number form shows up here as a difference in the
    // stored text.
    EXPECT_EQ(c.write(JsonStyle::compact), c.stored);
    // A stored file of today's writer, compact or pretty, reads back to the
    // record it was written from.
    auto read = c.reread(c.stored);
    ASSERT_TRUE(read) << read.error().message;
    // Reading and writing again gives the same text byte for byte, so nothing is lost or reordered
    // on the way.
    EXPECT_EQ(*read, c.stored);
    EXPECT_TRUE(c.reads_back(c.stored));
    // Pretty text differs only in white space, so it must read as the same record.
    const std::string pretty = c.write(JsonStyle::pretty);
    EXPECT_TRUE(c.reads_back(pretty)) << pretty;
  }
}

// Every key of the stored text in turn missing, null, or of another type;
// then unknown keys and values that are no record at all.
TEST(StoredRecords, ReadingRulesOfEveryKey) {
  for (const auto& c : stored_cases()) {
    SCOPED_TRACE(c.label);
    // Each mutation below starts from a fresh copy of the parsed stored text, so exactly one key
    // differs per read.
    const Json stored = parse_json(c.stored).value();
    auto optional = [&](const std::string& key) {
      return std::ranges::find(c.optional_keys, key) != c.optional_keys.end();
    };
    // Only top-level keys are visited. Keys inside arrays or nested records are not mutated.
    for (const auto& [key, value] : stored.items()) {
      SCOPED_TRACE(key);
      Json without = stored;
      without.erase(key);
      Json nulled = stored;
      nulled[key] = nullptr;
      auto missing = c.reread(without.dump());
      auto null = c.reread(nulled.dump());
      if (optional(key)) {
        // Reads as absent, written back as null.
        ASSERT_TRUE(missing) << missing.error().message;
        // Writing back always emits the key, so a missing key and a null key both come back as
        // null.
        EXPECT_EQ(parse_json(*missing).value(), nulled);
        ASSERT_TRUE(null) << null.error().message;
        EXPECT_EQ(parse_json(*null).value(), nulled);
      } else {
        ASSERT_FALSE(missing);
        // A missing required key gets an exact message naming the key, matching the reader's
        // missing-field form.
        EXPECT_EQ(missing.error().message, "missing field `" + key + "`");
        ASSERT_FALSE(null);
        // Only the prefix is checked, because the expected type after it differs from field to
        // field.
        EXPECT_TRUE(null.error().message.starts_with("invalid type: null, expected ")) << null.error().message;
      }
      // An object where no field of these records takes one.
      if (!value.is_object()) {
        Json wrong = stored;
        wrong[key] = Json::object();
        auto read = c.reread(wrong.dump());
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.error().message.starts_with("invalid type: a map, expected ")) << read.error().message;
      }
    }
    Json extra = stored;
    // An unknown key is ignored whatever its value, and is dropped when the record is written
    // again.
    extra["unknownKey"] = Json::array({1, "x"});
    auto read = c.reread(extra.dump());
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, c.stored);
    // An array, null or a string at top level is refused, with describe_json_value's wording for
    // what was found and the record name for what was expected.
    for (const char* not_a_record : {"[]", "null", "\"text\""}) {
      auto refused = c.reread(not_a_record);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().message, "invalid type: " + describe_json_value(parse_json(not_a_record).value()) +
                                     ", expected struct " + c.record_name);
    }
  }
}

// A quantity too large for a double could never be written back: the stored
// list holding one is refused whole.
TEST(StoredRecords, UsualPackagesWithAQuantityNoDoubleHolds) {
  // make_temp_dir returns an empty path when it cannot create the directory.
  const auto dir = testing::make_temp_dir("tavrel-usual-packages");
  ASSERT_FALSE(dir.empty());
  const auto path = dir / "preferred_order_packages.json";
  const std::string good = to_json_text(preferred(true)).value();
  // Each entry is a key with the value the good text holds for it, so find locates exactly that
  // spot.
  for (const char* key : {"packageUnitQuantity\":10.0", "packageTotalQuantity\":0.1", "packageQuantity\":100.0"}) {
    SCOPED_TRACE(key);
    std::string text = good;
    const std::string from(key);
    // Keeps the key and its colon and puts 1e999, which overflows a double, in place of the value.
    // For example, packageQuantity":100.0 becomes packageQuantity":1e999.
    text.replace(text.find(from), from.size(), from.substr(0, from.find(':') + 1) + "1e999");
    ASSERT_TRUE(write_file_atomic(path, "[" + text + "]", FileAccess::owner_only));
    auto read = read_preferred_order_packages(path);
    ASSERT_FALSE(read);
    // One bad quantity fails the whole list with parse_failed. No partial list is returned.
    EXPECT_EQ(read.error().code, ErrorCode::parse_failed);
  }
  // The unchanged text reads back from the same path, so the failures above came from the
  // overflowing value alone.
  ASSERT_TRUE(write_file_atomic(path, "[" + good + "]", FileAccess::owner_only));
  auto read = read_preferred_order_packages(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, std::vector<PreferredOrderPackage>{preferred(true)});
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavrel
