/*
 * Tests the snapshot store: each snapshot is a pretty-printed JSON file named by its id in the
 * stock_snapshots folder under the data directory. The tests cover id checks on get and delete,
 * saves that step to the next millisecond id instead of overwriting, listing newest first by
 * comparing importedAt as text, and clearing that deletes only the files the listing accepts. The
 * fixture builds a one-item snapshot, and store() can write it under any file name, so a file name
 * and the id inside it need not agree.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "stock_import/snapshot.hpp"
#include "support/test_support.hpp"

namespace tavrel::stock_import {
namespace {

namespace fs = std::filesystem;

class StockSnapshots : public testing::DataDirTest {
 protected:
  fs::path folder() const { return data_dir() / "stock_snapshots"; }

  static StockSnapshot snapshot(std::string id, std::string imported_at) {
    StockSnapshot s;
    s.stock_snapshot_id = std::move(id);
    s.imported_at = std::move(imported_at);
    s.source_file_basename = "zaiko.csv";
    s.source_file_hash = std::string(64, 'a');
    s.row_count = 1;
    s.valid_row_count = 1;
    s.app_version = "1.2.3";
    StockItem item;
    item.drug_name = "A錠";
    item.current_stock_quantity = 3;
    item.stock_unit = "錠";
    item.shelf_location = "A-01";
    item.source_row_number = 2;
    s.items.push_back(item);
    return s;
  }

  // Writes directly, bypassing save_stock_snapshot, so tests can choose any file name, including
  // names the store would never create.
  void store(const StockSnapshot& s, const std::string& file_name) {
    write_data_file("stock_snapshots/" + file_name, to_json_text(s, JsonStyle::pretty).value());
  }
};

TEST_F(StockSnapshots, EmptyMissingAndRefusedIds) {
  EXPECT_EQ(call("get_stock_snapshots").json, "[]");
  // An id that is valid but absent reports FILE_NOT_FOUND.
  EXPECT_EQ(call("get_stock_snapshot", R"({"id":"stock_snapshot_1"})").json,
            R"({"code":"FILE_NOT_FOUND","message":"現在庫データが見つかりません。"})");
  const std::string unsafe = R"({"code":"UNSAFE_OUTPUT_DETECTED","message":"安全でない現在庫データIDです。"})";
  // After JSON decoding these are a parent path, a backslash, an empty id, a dot and a control
  // character. get and delete refuse all of them with the same answer.
  for (const char* id : {"../settings", "a\\\\b", "", "a.b", "id\\u0001"}) {
    EXPECT_EQ(call("get_stock_snapshot", std::string(R"({"id":")") + id + "\"}").json, unsafe) << id;
    EXPECT_EQ(call("delete_stock_snapshot_command", std::string(R"({"id":")") + id + "\"}").json, unsafe) << id;
  }
  // Deleting an absent id succeeds with null and creates no folder.
  auto deleted = call("delete_stock_snapshot_command", R"({"id":"stock_snapshot_1"})");
  EXPECT_TRUE(deleted.ok);
  EXPECT_EQ(deleted.json, "null");
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_FALSE(call("get_stock_snapshot", "{}").ok);  // the dispatcher's own argument error
}

TEST_F(StockSnapshots, SaveWritesPrettyNewFilesAndReadsBack) {
  auto first = save_stock_snapshot(folder(), snapshot("stock_snapshot_20240401093015999", "2024-04-01T09:30:15.999+00:00"));
  ASSERT_TRUE(first);
  const auto text = read_file(folder() / "stock_snapshot_20240401093015999.json").value();
  EXPECT_TRUE(text.starts_with("{\n  \"stockSnapshotId\": \"stock_snapshot_20240401093015999\",\n  \"importedAt\""));
  // The file ends with the warnings array, whether or not it has entries, so either ending is
  // accepted.
  EXPECT_TRUE(text.ends_with("\"count\": null\n    }\n  ]\n}") || text.ends_with("\"warnings\": []\n}")) << text;
  EXPECT_EQ(read_stock_snapshot(folder(), first->stock_snapshot_id).value(), *first);

  // A second save in the same millisecond moves on to the next one, across
  // the second boundary, and leaves the first file alone.
  auto second = save_stock_snapshot(folder(), snapshot("stock_snapshot_20240401093015999", "later"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->stock_snapshot_id, "stock_snapshot_20240401093016000");
  EXPECT_EQ(read_stock_snapshot(folder(), "stock_snapshot_20240401093015999")->imported_at,
            "2024-04-01T09:30:15.999+00:00");

  // The id is refused only after the target folder has been created, so the folder is left behind,
  // empty.
  auto refused = save_stock_snapshot(data_dir() / "fresh", snapshot("../x", "t"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::unsafe_output_detected);
  EXPECT_TRUE(fs::is_directory(data_dir() / "fresh"));
  EXPECT_TRUE(fs::is_empty(data_dir() / "fresh"));

  // 32 characters: the 15-character prefix plus 17 time digits.
  EXPECT_EQ(new_snapshot_id().size(), 32u);
  EXPECT_TRUE(new_snapshot_id().starts_with("stock_snapshot_2"));
}

// Files named s1 and s2 differ only in importedAt: ".12" is greater text than ".1", so s2 lists
// first.
TEST_F(StockSnapshots, ListingOrderSkipsAndOptionalKeys) {
  store(snapshot("s1", "2024-04-01T09:30:15.1+00:00"), "s1.json");
  store(snapshot("s2", "2024-04-01T09:30:15.12+00:00"), "s2.json");
  // Unknown keys are tolerated. A file missing warnings, or with an unknown warning code, is
  // dropped from the listing, as are non-lowercase extensions and directories.
  write_data_file("stock_snapshots/s3.json",
                  R"({"stockSnapshotId":"s3","importedAt":"2024-01-01T00:00:00+00:00","sourceFileBasename":"a.csv","sourceFileHash":"h","rowCount":0,"validRowCount":0,"warningCount":0,"appVersion":"1.2.3","items":[],"warnings":[],"extra":true})");
  write_data_file("stock_snapshots/nowarnings.json",
                  R"({"stockSnapshotId":"nowarnings","importedAt":"2025","sourceFileBasename":"a.csv","sourceFileHash":"h","rowCount":0,"validRowCount":0,"warningCount":0,"appVersion":"1.2.3","items":[]})");
  write_data_file("stock_snapshots/badwarning.json",
                  R"({"stockSnapshotId":"b","importedAt":"2025","sourceFileBasename":"a.csv","sourceFileHash":"h","rowCount":0,"validRowCount":0,"warningCount":0,"appVersion":"1.2.3","items":[],"warnings":[{"code":"NOPE","message":"m"}]})");
  store(snapshot("upper", "2030"), "upper.JSON");
  store(snapshot("bak", "2030"), "bak.json.bak");
  fs::create_directories(folder() / "dir.json");

  auto list = call("get_stock_snapshots");
  ASSERT_TRUE(list.ok) << list.json;
  auto doc = parse_json(list.json).value();
  ASSERT_EQ(doc.size(), 3u);
  EXPECT_EQ(doc[0]["stockSnapshotId"], "s2");  // ".12" is greater text than ".1"
  EXPECT_EQ(doc[1]["stockSnapshotId"], "s1");
  // The summary leaves out items, warnings and the hash, and writes absent optional fields as
  // null.
  EXPECT_EQ(doc[2].dump(),
            R"({"stockSnapshotId":"s3","importedAt":"2024-01-01T00:00:00+00:00","stockAsOfDate":null,"sourceFileBasename":"a.csv","rowCount":0,"validRowCount":0,"warningCount":0,"mappingId":null,"appVersion":"1.2.3"})");
  // A file the listing skipped still fails to parse when it is asked for by id.
  EXPECT_EQ(call("get_stock_snapshot", R"({"id":"nowarnings"})").json,
            R"({"code":"PARSE_FAILED","message":"現在庫データを解析できませんでした。"})");

  // Clearing removes exactly the listed files.
  auto cleared = clear_all_stock_snapshots(folder());
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared, 3u);
  for (const char* gone : {"s1.json", "s2.json", "s3.json"}) EXPECT_FALSE(fs::exists(folder() / gone)) << gone;
  for (const char* kept : {"nowarnings.json", "badwarning.json", "upper.JSON", "bak.json.bak", "dir.json"}) {
    EXPECT_TRUE(fs::exists(folder() / kept)) << kept;
  }
  // A missing folder clears nothing and is not an error.
  EXPECT_EQ(clear_all_stock_snapshots(data_dir() / "missing").value(), 0u);
}

// Both files hold the id other_id, and both are deleted, which shows that clearing uses the listed
// file names.
TEST_F(StockSnapshots, ClearingFollowsTheListedFileNotTheStoredId) {
  store(snapshot("other_id", "2024"), "file_name.json");
  store(snapshot("other_id", "2023"), "other_id_x.json");
  EXPECT_EQ(clear_all_stock_snapshots(folder()).value(), 2u);
  EXPECT_TRUE(fs::is_empty(folder()));
}

TEST_F(StockSnapshots, NewestSnapshot) {
  // An empty or missing folder gives success with no snapshot.
  EXPECT_EQ(read_newest_stock_snapshot(folder()).value(), std::nullopt);
  store(snapshot("old", "2024-01-01T00:00:00+00:00"), "old.json");
  store(snapshot("new", "2024-06-01T00:00:00+00:00"), "new.json");
  auto newest = read_newest_stock_snapshot(folder());
  ASSERT_TRUE(newest && *newest);
  EXPECT_EQ((*newest)->stock_snapshot_id, "new");
  EXPECT_EQ((*newest)->items.at(0).shelf_location, "A-01");

  auto listed = list_stock_snapshots(folder()).value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].stock_snapshot_id, "new");
}

// Permissions are restored before the assertions, because a failing ASSERT returns early and the
// temporary directory must still be removable.
TEST_F(StockSnapshots, AFolderThatCannotBeListed) {
  store(snapshot("s", "2024"), "s.json");
  if (::geteuid() == 0) GTEST_SKIP() << "root reads folders whatever their rights";
  fs::permissions(folder(), fs::perms::none);
  auto denied = list_stock_snapshots(folder());
  fs::permissions(folder(), fs::perms::owner_all);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().message, "現在庫データ一覧を読み取れませんでした。");
}

}  // namespace
}  // namespace tavrel::stock_import
