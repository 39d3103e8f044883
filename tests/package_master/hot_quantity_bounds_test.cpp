// Package quantities that no real package holds: the import leaves their rows
// out with the unreadable-row warning, and an order never builds on them.
#include <gtest/gtest.h>

#include "package_master/hot_code_master.hpp"
#include "package_master/hot_fixtures.hpp"
#include "package_master/package_quantity.hpp"
#include "platform/files.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

// The one warning message the import answers when it leaves rows out; each case below compares the
// warning to it byte for byte.
constexpr const char* kUnreadable = "HOTコードマスターで解析できない行をスキップしました。";

// One spelling of a package quantity; `usable` says both whether a row holding it is imported and
// what has_usable_package_quantities answers for it.
struct QuantityCase {
  const char* name;
  const char* text;
  bool usable;
};

// The extremes, each against both package quantity columns, and the
// ordinary forms that must stay usable.
const std::vector<QuantityCase> kQuantities = {
    {"1e308", "1e308", false},
    {"inf, read as no quantity", "inf", true},
    {"nan, read as no quantity", "nan", true},
    {"1e400", "1e400", false},
    {"20 digits", "12345678901234567890", false},
    {"negative", "-10", false},
    {"zero", "0", false},
    {"below a key's four decimals", "0.00001", false},
    {"letters, read as no quantity", "十", true},
    {"full-width digits, read as no quantity", "１００", true},
    {"the largest", "1000000000", true},
    {"the smallest", "0.0001", true},
    {"grouped", "1，000", true},  // an ASCII comma would split the CSV field
    {"full-width point", "2．5", true},
    {"blank", "", true},
};

class HotQuantityBounds : public testing::DataDirTest {
 protected:
  // Writes the header line and then the given rows as CR LF text to hot.csv in the scratch root,
  // and answers the JSON argument the import command takes, which names that file.
  std::string import_payload(const std::vector<std::string>& rows) {
    std::vector<std::string> lines{testing::hot_header_line()};
    lines.insert(lines.end(), rows.begin(), rows.end());
    const auto path = root() / "hot.csv";
    EXPECT_TRUE(write_file_atomic(path, testing::crlf_text(lines)));
    return Json{{"filePath", path.string()}}.dump();
  }
};

// Columns 15 and 17 are the package unit count and the package total quantity in the header's
// order; the fixture row holds 10 and 100 there.
TEST_F(HotQuantityBounds, RowsWithAnUnusableQuantityAreSkippedWithTheUnreadableWarning) {
  for (const int column : {15, 17}) {
    for (const auto& c : kQuantities) {
      SCOPED_TRACE(std::string(c.name) + " in column " + std::to_string(column));
      auto imported = call("import_hot_code_master_command",
                           import_payload({testing::hot_line(), testing::hot_line({{0, "2"}, {column, c.text}})}));
      ASSERT_TRUE(imported.ok) << imported.json;
      const Json result = parse_json(imported.json).value();
      EXPECT_EQ(result["summary"]["entryCount"], c.usable ? 2 : 1);
      // A usable quantity leaves no warning at all. A skipped row leaves exactly one FILE_SKIPPED
      // warning, with null file name and count.
      const Json warnings = c.usable ? Json::array() : Json::array({Json{{"code", "FILE_SKIPPED"},
                                                                         {"message", kUnreadable},
                                                                         {"fileName", nullptr},
                                                                         {"count", nullptr}}});
      EXPECT_EQ(result["warnings"], warnings);
    }
  }
}

// When every row is skipped the import fails as a whole with PARSE_FAILED instead of warning.
TEST_F(HotQuantityBounds, AFileOfOnlyUnusableQuantitiesHasNoUsableRow) {
  auto imported = call("import_hot_code_master_command",
                       import_payload({testing::hot_line({{17, "1e308"}}), testing::hot_line({{15, "1e400"}})}));
  EXPECT_EQ(imported.json,
            R"({"code":"PARSE_FAILED","message":"HOTコードマスターから有効な行を取得できませんでした。"})");
  // Nothing is stored when no row survives.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "hot_code_master" / "master.json"));
}

TEST(PackageQuantity, UsableRangeIsFiniteAndPositive) {
  for (const auto& c : kQuantities) {
    SCOPED_TRACE(c.name);
    HotCodeEntry entry;
    // Only the total quantity is set, so the unit count keeps its default.
    entry.package_total_quantity = c.text;
    EXPECT_EQ(has_usable_package_quantities(entry), c.usable);
  }
  // Infinity and NaN fail here as doubles. The texts "inf" and "nan" in the table are still
  // usable, because they are read as no quantity at all.
  for (double q : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e308, 0.0,
                   -1.0, kMaxPackageQuantity * 2}) {
    EXPECT_FALSE(is_usable_package_quantity(q)) << q;
  }
  // The bound is inclusive: kMaxPackageQuantity itself passes, and twice it fails.
  EXPECT_TRUE(is_usable_package_quantity(kMaxPackageQuantity));
  EXPECT_TRUE(is_usable_package_quantity(100));
}

}  // namespace
}  // namespace tavrel
