/*
 * Drives the stock-import commands end to end against a fixture that owns a temporary data
 * directory. Column mappings are saved, listed, looked up by header signature and touched. CSV and
 * TSV files are previewed and their columns inferred, and imports store snapshots that can be read
 * back. The fixture helpers write raw bytes to files under root() and splice request JSON by hand,
 * and ok_json checks success before parsing. Within a test the order matters: a mapping must be
 * saved before a lookup or preview can find it, and an import marks a mapping only when its id is
 * passed.
 */
#include <gtest/gtest.h>

#include "app_version.hpp"
#include "stock_import/mapping.hpp"
#include "stock_import/snapshot.hpp"
#include "support/test_support.hpp"

namespace tavrel::stock_import {
namespace {

namespace fs = std::filesystem;

// Raw JSON text with five fields set. save_mapping stores it, and import_payload sends it by
// default, so a saved mapping and an import agree on every column.
constexpr const char* kMapping =
    R"({"drugName":"薬品名","currentStockQuantity":"在庫数","stockUnit":"単位","yjCode":"YJコード","shelfLocation":"棚番"})";

class StockImportCommands : public testing::DataDirTest {
 protected:
  fs::path mappings() const { return data_dir() / "stock_column_mappings"; }
  fs::path snapshots() const { return data_dir() / "stock_snapshots"; }

  // Binary mode keeps the newlines exactly as given. The temporary stream is destroyed at the end
  // of the statement, which flushes and closes the file before the path is handed back.
  fs::path stock_file(const std::string& name, const std::string& bytes) {
    auto path = root() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // EXPECT rather than ASSERT, so a failed answer is reported and the test goes on with a default
  // Json.
  static Json ok_json(const CommandAnswer& a) {
    EXPECT_TRUE(a.ok) << a.json;
    return parse_json(a.json).value_or(Json());
  }

  // The path goes through Json::dump so backslashes and quotes are escaped. The mapping and extra
  // are spliced in raw, so extra must begin with a comma, e.g. ,"mappingId":"x".
  static std::string import_payload(const fs::path& path, const std::string& mapping = kMapping,
                                    const std::string& extra = "") {
    return R"({"request":{"filePath":)" + Json(path.string()).dump() + extra + R"(,"columnMapping":)" + mapping + "}}";
  }

  // The signature is spliced without escaping, so it must not contain a quote or a backslash.
  Json save_mapping(const std::string& name, const std::string& signature) {
    return ok_json(call("save_stock_column_mapping_command",
                        R"({"request":{"displayName":)" + Json(name).dump() + R"(,"headerSignature":")" + signature +
                            R"(","columnMapping":)" + kMapping + "}}"));
  }
};

TEST_F(StockImportCommands, SavingAndListingMappings) {
  // With nothing saved, the listing is an empty array and the lookup succeeds but finds nothing.
  EXPECT_EQ(call("list_stock_column_mappings_command").json, "[]");
  EXPECT_EQ(find_mapping_by_signature(mappings(), "x").value(), std::nullopt);

  // ASCII and ideographic spaces trim to nothing, so the default display name is used. A fresh
  // save has equal createdAt and updatedAt and null optional fields.
  auto first = save_mapping(" \u3000 ", "sig");
  EXPECT_EQ(first["displayName"], "現在庫CSVカラム対応");
  EXPECT_EQ(first["createdAt"], first["updatedAt"]);
  EXPECT_TRUE(first["lastUsedAt"].is_null());
  EXPECT_TRUE(first["sourceAppHint"].is_null());
  const std::string first_id = first["mappingId"];
  EXPECT_EQ(first_id.size(), 31u);
  const auto stored = read_file(mappings() / (first_id + ".json")).value();
  // The stored file is pretty-printed with a two-space indent, mappingId first and lastUsedAt
  // last.
  EXPECT_TRUE(stored.starts_with("{\n  \"mappingId\": \"" + first_id + "\",\n  \"displayName\""));
  EXPECT_TRUE(stored.ends_with("\"lastUsedAt\": null\n}"));

  // A second save with the same signature gets a new id. The lookup returns the newest match and
  // compares signatures case-sensitively, so "SIG" finds nothing.
  auto second = save_mapping(" 卸A社 ", "sig");
  EXPECT_EQ(second["displayName"], "卸A社");
  EXPECT_NE(second["mappingId"], first["mappingId"]);
  EXPECT_EQ(find_mapping_by_signature(mappings(), "sig").value()->mapping_id, second["mappingId"].get<std::string>());
  EXPECT_EQ(find_mapping_by_signature(mappings(), "SIG").value(), std::nullopt);

  // Marking the earlier mapping as used makes it the newest.
  ASSERT_TRUE(touch_mapping(mappings(), first_id));
  // Touching sets lastUsedAt and updatedAt, which makes the first mapping the newest for "sig" and
  // puts it first in the listing; createdAt stays as it was.
  auto touched = find_mapping_by_signature(mappings(), "sig").value().value();
  EXPECT_EQ(touched.mapping_id, first_id);
  EXPECT_GE(touched.updated_at, touched.last_used_at.value());
  EXPECT_EQ(touched.created_at, first["createdAt"].get<std::string>());
  auto list = ok_json(call("list_stock_column_mappings_command"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["mappingId"], first_id);

  // 100 three-byte UTF-8 characters are cut to 80 characters, i.e. 240 bytes. 79 a's plus " b" is
  // 81 characters, cut to 80, and the trailing space survives: the trim runs before the cut.
  std::string long_name;
  for (int i = 0; i < 100; ++i) long_name += "薬";
  EXPECT_EQ(mapping_display_name(long_name).size(), 80u * 3);
  EXPECT_EQ(mapping_display_name(std::string(79, 'a') + " b"), std::string(79, 'a') + " ");
}

// Only lowercase .json names are read. A file without headerSignature is dropped from the listing,
// so just the saved mapping and extra.json remain. extra.json sorts last because its updatedAt "0"
// is smaller text than a real timestamp.
TEST_F(StockImportCommands, MappingFilesThatAreSkippedOrFailTheListing) {
  save_mapping("a", "sig");
  write_data_file("stock_column_mappings/nosig.json",
                  R"({"mappingId":"x","displayName":"d","createdAt":"c","updatedAt":"u","columnMapping":{}})");
  write_data_file("stock_column_mappings/upper.JSON", "{}");
  write_data_file("stock_column_mappings/old.bak", "{}");
  write_data_file("stock_column_mappings/extra.json",
                  R"({"mappingId":"extra","displayName":"d","createdAt":"c","updatedAt":"0","headerSignature":"s2","columnMapping":{},"extraKey":1})");
  auto list = ok_json(call("list_stock_column_mappings_command"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[1]["sourceAppHint"].is_null());
  EXPECT_TRUE(list[1]["lastUsedAt"].is_null());

  ASSERT_TRUE(touch_mapping(mappings(), "extra"));
  // Touching rewrites the file from the parsed fields, so the unknown key is gone afterwards.
  EXPECT_EQ(read_file(mappings() / "extra.json").value().find("extraKey"), std::string::npos);

  // An id that names no file is treated as success, and no file is created for it.
  EXPECT_TRUE(touch_mapping(mappings(), "nothing_here"));
  EXPECT_FALSE(fs::exists(mappings() / "nothing_here.json"));
  // Ids that could leave the folder, and the empty id, are refused before any file is opened.
  for (const char* id : {"../x", "a/b", ""}) {
    auto refused = touch_mapping(mappings(), id);
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error(), (Error{ErrorCode::unsafe_output_detected, "安全でないカラム対応IDです。", std::nullopt}));
  }
  // The listing skips the file without a signature, but touching it by id reports a parse failure.
  auto broken = touch_mapping(mappings(), "nosig");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "カラム対応を解析できませんでした。");

  // A directory whose name ends in .json fails the whole listing, and the message names the entry.
  fs::create_directories(mappings() / "folder.json");
  EXPECT_EQ(call("list_stock_column_mappings_command").json,
            R"({"code":"READ_FAILED","message":"カラム対応を読み取れませんでした。: folder.json"})");
}

TEST_F(StockImportCommands, PreviewSamplesTwentyRowsAndProposesASavedMapping) {
  std::string text = "薬品名\t在庫数\t単位\n";
  for (int i = 0; i < 25; ++i) text += "薬" + std::to_string(i) + "\t" + std::to_string(i) + "\t錠\n";
  auto path = stock_file("zaiko.tsv", text);
  // 25 data rows: rowCount counts all of them, while rows and sampleRowCount stop at 20. Each row
  // is an object keyed by header, dumped here with its keys in sorted order.
  auto preview = ok_json(call("preview_stock_csv", R"({"filePath":)" + Json(path.string()).dump() + "}"));
  EXPECT_EQ(preview["delimiter"], "\t");
  EXPECT_EQ(preview["delimiterLabel"], "タブ");
  EXPECT_EQ(preview["rows"].size(), 20u);
  EXPECT_EQ(preview["rowCount"], 25);
  EXPECT_EQ(preview["sampleRowCount"], 20);
  EXPECT_EQ(preview["rows"][0].dump(), R"({"単位":"錠","在庫数":"0","薬品名":"薬0"})");
  EXPECT_EQ(preview["inference"]["mapping"]["drugName"], "薬品名");
  EXPECT_TRUE(preview["warnings"].empty());
  const size_t inferred_warnings = preview["inference"]["warnings"].size();

  // A mapping saved for the same layout, found although the headers of the
  // next file differ in ASCII case and surrounding space.
  save_mapping("卸A社", preview["headerSignature"]);
  auto other = stock_file("other.csv", " 薬品名 ,在庫数,単位\nA,1,錠\nB,2,錠\nC,3,錠\n");
  auto with_saved = ok_json(call("preview_stock_csv", R"({"filePath":)" + Json(other.string()).dump() + "}"));
  EXPECT_EQ(with_saved["rowCount"], 3);
  EXPECT_EQ(with_saved["sampleRowCount"], 3);
  // The proposed mapping is the saved one, round-tripped through StockColumnMapping, including
  // fields for columns this file lacks.
  EXPECT_EQ(with_saved["inference"]["mapping"].dump(),
            to_json_text(read_json_text<StockColumnMapping>(kMapping).value()).value());
  // Candidates still come from inference, so the fifth has no header; only the mapping is
  // replaced, and one notice is appended after the inferred warnings.
  EXPECT_EQ(with_saved["inference"]["candidates"][4]["header"], nullptr);  // candidates stay inferred
  const auto& notices = with_saved["inference"]["warnings"];
  ASSERT_EQ(notices.size(), inferred_warnings + 1);
  EXPECT_EQ(notices.back().dump(),
            R"({"code":"SAVED_CONVERSION_DATA_MERGED","message":"保存済みカラム対応「卸A社」を候補として読み込みました。","fileName":null,"count":null})");

  EXPECT_EQ(call("preview_stock_csv", R"({"filePath":"/no/such.csv"})").json,
            R"({"code":"FILE_NOT_FOUND","message":"ファイルが見つかりません。"})");
  // A file with only a header still previews, with rowCount 0 and a warning.
  auto header_only = ok_json(call("preview_stock_csv",
                                  R"({"filePath":)" + Json(stock_file("h.csv", "薬品名,在庫数\n").string()).dump() + "}"));
  EXPECT_EQ(header_only["rowCount"], 0);
  EXPECT_EQ(header_only["warnings"][0]["message"], "現在庫CSVにデータ行がありません。");
}

TEST_F(StockImportCommands, InferenceCommand) {
  // The signature is echoed back unchanged, even with no headers at all.
  auto none = ok_json(call("infer_stock_csv_columns", R"({"headers":[],"sampleRows":[],"headerSignature":"s"})"));
  EXPECT_EQ(none["headerSignature"], "s");
  EXPECT_EQ(none["warnings"].size(), 3u);
  // The first sample row has no "在庫" key and the second does; the candidate at index 1 gets medium
  // confidence.
  auto some = ok_json(call("infer_stock_csv_columns",
                           R"({"headers":["在庫"],"sampleRows":[{"other":"x"},{"在庫":"5"}],"headerSignature":""})"));
  EXPECT_EQ(some["candidates"][1]["confidence"], "medium");
  // A non-string header makes the whole command fail.
  EXPECT_FALSE(call("infer_stock_csv_columns", R"({"headers":[1],"sampleRows":[],"headerSignature":""})").ok);
}

TEST_F(StockImportCommands, ImportStoresASnapshotAndMarksTheMapping) {
  // Trace: the quoted "1,200" reads as 1200. The second row's YJ code loses its hyphens and
  // matches the first with the same unit, so the two merge to 1230. The third row has no unit and
  // is skipped. That gives 3 rows, 2 valid, 1 item, and 2 warnings (the skip and the merge).
  const std::string text =
      "薬品名,在庫数,単位,YJコード,棚番\n"
      "アムロジピン錠5mg,\"1,200\",錠,2171022F1020,A-01\n"
      "アムロジピン錠5mg,30,錠,2171-022F-1020,A-02\n"
      "ロキソニン錠,5,,1149019F1560,B-01\n";
  auto path = stock_file("zaiko.csv", text);
  const auto saved = save_mapping("卸A社", "sig");
  const std::string id = saved["mappingId"];
  auto result = ok_json(call("import_stock_snapshot_command",
                             import_payload(path, kMapping, R"(,"stockAsOfDate":"R6.4.1","mappingId":")" + id + "\"")));
  EXPECT_EQ(result["success"], true);
  const auto& snapshot = result["snapshot"];
  EXPECT_EQ(snapshot["rowCount"], 3);
  EXPECT_EQ(snapshot["validRowCount"], 2);
  EXPECT_EQ(snapshot["warningCount"], snapshot["warnings"].size());
  EXPECT_EQ(snapshot["warnings"].size(), 2u);
  EXPECT_EQ(snapshot["items"].size(), 1u);
  EXPECT_EQ(snapshot["items"][0]["currentStockQuantity"], 1230.0);
  EXPECT_EQ(snapshot["stockAsOfDate"], "R6.4.1");
  EXPECT_EQ(snapshot["mappingId"], id);
  EXPECT_EQ(snapshot["appVersion"], kAppVersion);
  EXPECT_EQ(snapshot["sourceFileBasename"], "zaiko.csv");
  // The summary repeats these fields from the snapshot, and get_stock_snapshot returns the stored
  // snapshot unchanged.
  for (const char* key : {"stockSnapshotId", "importedAt", "rowCount", "validRowCount", "warningCount"}) {
    EXPECT_EQ(result["summary"][key], snapshot[key]) << key;
  }
  EXPECT_EQ(ok_json(call("get_stock_snapshot", R"({"id":")" + std::string(snapshot["stockSnapshotId"]) + "\"}")),
            snapshot);

  // Timestamps compare as text here, so lastUsedAt and updatedAt must be written at or after
  // importedAt.
  auto marked = find_mapping_by_signature(mappings(), "sig").value().value();
  EXPECT_GE(marked.last_used_at.value(), std::string(snapshot["importedAt"]));
  EXPECT_GE(marked.updated_at, std::string(snapshot["importedAt"]));

  // Again, with an id that names nothing: another snapshot, the same hash.
  auto again = ok_json(call("import_stock_snapshot_command",
                            import_payload(path, kMapping, R"(,"mappingId":"a/b")")));
  EXPECT_NE(again["snapshot"]["stockSnapshotId"], snapshot["stockSnapshotId"]);
  EXPECT_EQ(again["snapshot"]["sourceFileHash"], snapshot["sourceFileHash"]);
  EXPECT_EQ(again["snapshot"]["mappingId"], "a/b");
  EXPECT_EQ(ok_json(call("get_stock_snapshots")).size(), 2u);
}

TEST_F(StockImportCommands, ImportFailuresStoreNothing) {
  auto path = stock_file("zaiko.csv", "薬品名,在庫数,単位\nA,1,錠\n");
  // A mapping whose required unit is null fails the import before anything is stored.
  EXPECT_EQ(call("import_stock_snapshot_command",
                 import_payload(path, R"({"drugName":"薬品名","currentStockQuantity":"在庫数","stockUnit":null})"))
                .json,
            R"({"code":"PARSE_FAILED","message":"必須カラムが未設定です: 在庫単位"})");
  auto xlsx = stock_file("zaiko.xlsx", "not read");
  // The file exists but its extension is refused. A missing .xlsx file instead reports
  // FILE_NOT_FOUND, so existence is checked before the extension.
  EXPECT_EQ(call("import_stock_snapshot_command", import_payload(xlsx)).json,
            R"({"code":"INVALID_EXTENSION","message":"現在庫CSVは .csv / .tsv / .txt を選択してください。"})");
  EXPECT_EQ(call("import_stock_snapshot_command", import_payload(root() / "missing.xlsx")).json,
            R"({"code":"FILE_NOT_FOUND","message":"ファイルが見つかりません。"})");
  EXPECT_FALSE(fs::exists(snapshots()));
  // Without request the dispatcher rejects the arguments before the command runs.
  auto no_request = call("import_stock_snapshot_command", "{}");
  EXPECT_FALSE(no_request.ok);
  EXPECT_TRUE(no_request.json.starts_with("\"invalid args `request`")) << no_request.json;

  // A header-only file imports with its warning and no mapping is marked.
  auto header_only = ok_json(call("import_stock_snapshot_command",
                                  import_payload(stock_file("h.csv", "薬品名,在庫数,単位\n"))));
  const auto& s = header_only["snapshot"];
  EXPECT_EQ(s["rowCount"], 0);
  EXPECT_EQ(s["validRowCount"], 0);
  EXPECT_EQ(s["warningCount"], 1);
  EXPECT_TRUE(s["stockAsOfDate"].is_null());
  EXPECT_TRUE(s["mappingId"].is_null());
  EXPECT_FALSE(fs::exists(mappings()));
}

}  // namespace
}  // namespace tavrel::stock_import
