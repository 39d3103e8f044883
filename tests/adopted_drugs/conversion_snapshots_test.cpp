/*
 * Tests the saved conversion snapshots: listing, reading and deleting JSON files in the
 * conversion_snapshots folder of the data directory through the command layer. row_text and
 * snapshot_text build snapshot JSON with fixed summary values, so only the id, generatedAt, rows
 * and tail change between files. Ids are checked before any file is touched. The listing is sorted
 * newest first, reads only files ending in lowercase .json, and works out each entry's month range
 * from its rows. One damaged file fails the whole listing, while the other snapshots can still be
 * read on their own.
 */
#include "adopted_drugs/export_snapshots.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// An empty first or last month stands for a row without that month; the listing skips such values
// when it works out the range.
std::string row_text(const std::string& first, const std::string& last) {
  return R"({"drugCode":"1","drugName":"n","unit":"u","adopted":true,"firstSeenMonth":")" + first +
         R"(","lastSeenMonth":")" + last +
         R"(","sourceFileCount":1,"quantityStatsIncluded":false,"judgementPeriod":"p","generatedBy":"TavrelOrrin",)"
         R"("generatedAt":"t","appVersion":"1.2.3"})";
}

// The default tail adds quantityStatsIncluded; passing an empty tail leaves the key out, which
// makes a file that is valid JSON but that reading refuses.
std::string snapshot_text(const std::string& id, const std::string& generated_at, const std::string& rows,
                          const std::string& tail = R"(,"quantityStatsIncluded":true)") {
  return R"({"id":")" + id + R"(","generatedAt":")" + generated_at + R"(","rows":[)" + rows +
         R"(],"summary":{"inputFileCount":2,"processedFileCount":2,"totalRecordCount":9,"extractedDrugCount":3,)"
         R"("exportedDrugCount":3,"savedSnapshotCount":0,"warningCount":1,"errorCount":0,"judgementPeriod":"直近3か月"},)"
         R"("warnings":[{"code":"FILE_SKIPPED","message":"m"}],"errors":[])" +
         tail + R"(,"appVersion":"0.1.7"})";
}

class ConversionSnapshots : public testing::DataDirTest {
 protected:
  void put(const std::string& name, const std::string& text) { write_data_file("conversion_snapshots/" + name, text); }
};

TEST_F(ConversionSnapshots, MissingFolderAndIdRule) {
  // A folder that does not exist gives an empty list. Reading a well-formed unknown id gives
  // FILE_NOT_FOUND, and deleting it gives null, not an error.
  EXPECT_EQ(call("get_conversion_snapshots").json, "[]");
  EXPECT_EQ(call("get_conversion_snapshot", R"({"id":"conversion_20240101-1"})").json,
            R"({"code":"FILE_NOT_FOUND","message":"保存済み変換データが見つかりませんでした。"})");
  EXPECT_EQ(call("delete_conversion_snapshot_command", R"({"id":"conversion_20240101-1"})").json, "null");
  // A path separator, a dot, non-ASCII text and the empty id are each refused for both reading and
  // deleting, and the folder is never created.
  for (const char* id : {"../x", "a.b", "変換", ""}) {
    const std::string payload = Json{{"id", id}}.dump();
    const std::string refused = R"({"code":"UNSAFE_OUTPUT_DETECTED","message":"保存済み変換データのIDが不正です。"})";
    EXPECT_EQ(call("get_conversion_snapshot", payload).json, refused) << id;
    EXPECT_EQ(call("delete_conversion_snapshot_command", payload).json, refused) << id;
  }
  EXPECT_FALSE(fs::exists(data_dir() / "conversion_snapshots"));
}

TEST_F(ConversionSnapshots, ListingReadingAndDeleting) {
  put("a.json",
      snapshot_text("a", "2024-04-30T23:00:00+00:00",
                    row_text("202403", "202405") + "," + row_text("", "202402") + "," + row_text("202401", "")));
  // The b snapshot has no rows, so its first and last months are listed as empty strings.
  put("b.json", snapshot_text("b", "2024-05-01T10:00:00+00:00", ""));
  put("b.txt", "x");
  // Neither b.txt nor c.JSON appears in the listing, because only the lowercase .json extension is
  // read.
  put("c.JSON", "x");
  // b comes first because its generatedAt, 2024-05-01, is later than a's. For a, the rows give
  // first months 202403, empty and 202401, so the earliest, 202401, is kept; the last months
  // 202405, 202402 and empty give 202405.
  EXPECT_EQ(call("get_conversion_snapshots").json,
            R"([{"id":"b","generatedAt":"2024-05-01T10:00:00+00:00","outputCsvFileName":null,"reportFileName":null,)"
            R"("processedFileCount":2,"exportedDrugCount":3,"warningCount":1,"judgementPeriod":"直近3か月",)"
            R"("firstSeenMonth":"","lastSeenMonth":"","appVersion":"0.1.7"},)"
            R"({"id":"a","generatedAt":"2024-04-30T23:00:00+00:00","outputCsvFileName":null,"reportFileName":null,)"
            R"("processedFileCount":2,"exportedDrugCount":3,"warningCount":1,"judgementPeriod":"直近3か月",)"
            R"("firstSeenMonth":"202401","lastSeenMonth":"202405","appVersion":"0.1.7"}])");
  auto b = call("get_conversion_snapshot", R"({"id":"b"})");
  EXPECT_TRUE(b.ok);
  // When a warning is read back, the fileName and count it lacked are filled in as null.
  EXPECT_NE(b.json.find(R"("warnings":[{"code":"FILE_SKIPPED","message":"m","fileName":null,"count":null}])"),
            std::string::npos)
      << b.json;

  // One damaged file makes the listing fail, naming it; the others can
  // still be opened.
  put("broken.json", "{");
  const std::string parse_failed = R"({"code":"PARSE_FAILED","message":"保存済み変換データを解析できませんでした。"})";
  EXPECT_EQ(call("get_conversion_snapshots").json,
            R"({"code":"PARSE_FAILED","message":"保存済み変換データを解析できませんでした。: broken.json"})");
  EXPECT_TRUE(call("get_conversion_snapshot", R"({"id":"a"})").ok);
  put("broken.json", snapshot_text("broken", "t", "", ""));  // without quantityStatsIncluded
  // This file is valid JSON but lacks quantityStatsIncluded, so reading it fails in the same way
  // as unparseable text.
  EXPECT_EQ(call("get_conversion_snapshot", R"({"id":"broken"})").json, parse_failed);

  // A snapshot that cannot be read can still be deleted, and once it is gone the listing succeeds
  // again.
  EXPECT_EQ(call("delete_conversion_snapshot_command", R"({"id":"broken"})").json, "null");
  EXPECT_FALSE(fs::exists(data_dir() / "conversion_snapshots" / "broken.json"));
  EXPECT_TRUE(call("get_conversion_snapshots").ok);
}

}  // namespace
}  // namespace tavrel
