/*
 * Tests the conversion history store through direct calls (append_history, get_conversion_history)
 * and through the command layer (call with a command name). A missing history file reads as an
 * empty list, and clearing it creates no file. The list is capped and read back newest first. A
 * file with a missing key fails the listing, and the next append overwrites it; a file with an
 * unknown key is rewritten without that key.
 */
#include "adopted_drugs/export_history.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

class ConversionHistory : public testing::DataDirTest {
 protected:
  // The file name and the exported count both carry n, so the test can check order and capping by
  // file name alone.
  static ConversionHistoryEntry entry(int n) {
    return ConversionHistoryEntry{"2026-12-14T00:00:00+00:00", "adopted_" + std::to_string(n) + ".csv",
                                  1, static_cast<std::uint64_t>(n), 0, "2026-01〜2026-03", "1.2.3"};
  }
};

TEST_F(ConversionHistory, MissingFileIsEmptyAndClearingCreatesNothing) {
  EXPECT_EQ(call("get_conversion_history").json, "[]");
  EXPECT_EQ(call("clear_conversion_history").json, "null");
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "history.json"));
}

TEST_F(ConversionHistory, KeepsTheNewestThirty) {
  // Thirty-one appends against a cap of thirty: adopted_1, the oldest, drops out, so the front is
  // adopted_31 and the back is adopted_2.
  for (int n = 1; n <= 31; ++n) ASSERT_TRUE(append_history(entry(n)).has_value());
  auto entries = get_conversion_history().value();
  ASSERT_EQ(entries.size(), 30u);
  EXPECT_EQ(entries.front().output_csv_file_name, "adopted_31.csv");
  EXPECT_EQ(entries.back().output_csv_file_name, "adopted_2.csv");
  auto stored = read_file(data_dir() / "history.json").value();
  // The stored file is pretty-printed with two-space indentation, and each entry begins with
  // executedAt.
  EXPECT_TRUE(stored.starts_with("[\n  {\n    \"executedAt\": ")) << stored.substr(0, 40);
  ASSERT_TRUE(call("clear_conversion_history").ok);
  EXPECT_EQ(read_file(data_dir() / "history.json").value(), "[]");
  EXPECT_EQ(call("get_conversion_history").json, "[]");
}

TEST_F(ConversionHistory, DamagedFileFailsListingAndIsReplacedByTheNextAppend) {
  // This entry has no appVersion key, so the listing reports PARSE_FAILED; the append after it
  // still succeeds and leaves a list of one entry.
  write_data_file("history.json",
                  R"([{"executedAt":"t","outputCsvFileName":"a.csv","processedFileCount":1,"exportedDrugCount":2,"warningCount":0,"judgementPeriod":"p"}])");
  EXPECT_EQ(call("get_conversion_history").json, R"({"code":"PARSE_FAILED","message":"履歴を解析できませんでした。"})");
  ASSERT_TRUE(append_history(entry(1)).has_value());
  EXPECT_EQ(get_conversion_history().value().size(), 1u);

  write_data_file("history.json",
                  R"([{"executedAt":"t","outputCsvFileName":"a.csv","processedFileCount":1,"exportedDrugCount":2,"warningCount":0,"judgementPeriod":"p","appVersion":"1.2.3","extra":1}])");
  // The file now carries an unknown key, extra; after the append the rewritten file no longer
  // contains it.
  ASSERT_TRUE(append_history(entry(2)).has_value());
  EXPECT_EQ(read_file(data_dir() / "history.json").value().find("extra"), std::string::npos);
}

}  // namespace
}  // namespace tavrel
