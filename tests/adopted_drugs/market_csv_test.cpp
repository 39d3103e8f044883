/*
 * Tests the market CSV writer. market_csv_bytes renders rows as a three-column table with a header
 * line. write_market_csv puts those bytes into a newly named file in a folder that must already
 * exist. The tests pin the exact bytes for quoting and for the BOM, and check that a second write
 * never replaces an earlier file.
 */
#include <gtest/gtest.h>

#include "claims/claims_test_support.hpp"
#include "platform/files.hpp"
#include "adopted_drugs/adopted_drug_csv.hpp"

namespace tavrel {
namespace {

AdoptedDrugRow row(std::string name, std::vector<std::string> yj, std::string index) {
  AdoptedDrugRow r;
  r.drug_name = std::move(name);
  r.yj_codes = std::move(yj);
  r.index = std::move(index);
  return r;
}

TEST(MarketCsv, BytesAndMinimalQuoting) {
  const std::vector<AdoptedDrugRow> rows = {
      row("薬A 錠", {"1111001F1011", "2222002F1011"}, "A-1"),
      row("名前,カンマ", {}, "棚\"2\""),
      row("", {}, ""),
      row("改行\nあり", {"3333"}, "x\ry"),
  };
  // Only fields holding a comma, a double quote, LF or CR are quoted, and any quote inside them is
  // doubled. YJ codes are joined with ';', every line ends with LF, and an empty row becomes ",,".
  EXPECT_EQ(market_csv_bytes(rows, false),
            "drug_name,yj_codes,INDEX\n"
            "薬A 錠,1111001F1011;2222002F1011,A-1\n"
            "\"名前,カンマ\",,\"棚\"\"2\"\"\"\n"
            ",,\n"
            "\"改行\nあり\",3333,\"x\ry\"\n");
  // With no rows, the output is the header line alone, preceded by the UTF-8 BOM when the flag is
  // true.
  EXPECT_EQ(market_csv_bytes({}, true),
            "\xEF\xBB\xBF"
            "drug_name,yj_codes,INDEX\n");
}

TEST(MarketCsv, WritesNewFilesInAnExistingFolderOnly) {
  testing::ScratchDir scratch;
  const auto first = write_market_csv(scratch.path(), {row("薬", {"1"}, "")}, true).value();
  EXPECT_TRUE(first.filename().string().starts_with("tavrel_market_adopted_drugs_"));
  // The name has the same length as the example, so the part after the prefix is a stamp of fixed
  // width.
  EXPECT_EQ(first.filename().string().size(), std::string("tavrel_market_adopted_drugs_20261214_0930.csv").size());
  EXPECT_EQ(read_file(first).value(),
            "\xEF\xBB\xBF"
            "drug_name,yj_codes,INDEX\n薬,1,\n");
  const auto second = write_market_csv(scratch.path(), {}, false).value();
  // A second write in the same folder gets a different path, and the first file keeps its original
  // size.
  EXPECT_NE(first, second);  // never over an existing file
  EXPECT_EQ(read_file(first).value().size(), std::string("\xEF\xBB\xBF"
                                                         "drug_name,yj_codes,INDEX\n薬,1,\n")
                                                 .size());

  const Error missing{ErrorCode::output_write_failed, "出力先フォルダが見つかりません。", std::nullopt};
  EXPECT_EQ(write_market_csv(scratch.path() / "missing", {}, false).error(), missing);
  // A path to an existing regular file is refused with the same error as a folder that does not
  // exist.
  EXPECT_EQ(write_market_csv(first, {}, false).error(), missing);  // a file, not a folder
}

}  // namespace
}  // namespace tavrel
