// The generated pharmacy data set goes through the stock import and the
// package master import as a user's files would.
#include "support/command_fixtures.hpp"
#include "data_set.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

// Gives each test its own data directory and command calls through the DataDirTest base.
class GeneratedInputs : public testing::DataDirTest {
 protected:
  // Records a failed answer but still returns a value, a null Json when parsing fails, so later
  // checks report instead of crashing.
  static Json ok_json(const CommandAnswer& a) {
    EXPECT_TRUE(a.ok) << a.json;
    return parse_json(a.json).value_or(Json());
  }
};

TEST_F(GeneratedInputs, StockCsvAndPackageMasterImport) {
  // Generates the "small" profile, which must yield three stock files, one per style, and a
  // package master archive.
  auto set = datagen::generate_data_set({*datagen::profile_named("small"), 3}, root() / "data");
  ASSERT_TRUE(set.has_value()) << set.error();

  ASSERT_EQ(set->packages.stock_files.size(), 3u);
  for (const auto& file : set->packages.stock_files) {
    const std::string stock_path = (set->root / file.path).string();
    // The preview supplies the headers, sample rows and header signature that column inference
    // takes as input.
    auto preview = ok_json(call("preview_stock_csv", Json{{"filePath", stock_path}}.dump()));
    auto inference = ok_json(call("infer_stock_csv_columns", Json{{"headers", preview["headers"]},
                                                                  {"sampleRows", preview["rows"]},
                                                                  {"headerSignature", preview["headerSignature"]}}
                                                                 .dump()));
    // Inference must find the drug name, stock quantity and stock unit columns for every style.
    // The style is printed to name the failing file.
    EXPECT_FALSE(inference["mapping"]["drugName"].is_null()) << file.style;
    EXPECT_FALSE(inference["mapping"]["currentStockQuantity"].is_null()) << file.style;
    EXPECT_FALSE(inference["mapping"]["stockUnit"].is_null()) << file.style;
    // Imports with the inferred columns. The row count must equal the number of lines the
    // generator wrote.
    Json imported{{"snapshot", testing::import_stock_with_inferred_columns(stock_path)}};
    EXPECT_EQ(imported["snapshot"]["rowCount"], file.lines) << file.style;
    EXPECT_FALSE(imported["snapshot"]["items"].empty()) << file.style;
  }

  const std::string hot_path = (set->root / set->packages.hot_zip).string();
  // The package master import must count every generated row, detect cp932 and raise no warnings.
  auto master = ok_json(call("import_hot_code_master_command", Json{{"filePath", hot_path}}.dump()));
  EXPECT_EQ(master["summary"]["entryCount"], set->packages.hot_rows);
  EXPECT_EQ(master["summary"]["encoding"], "cp932");
  EXPECT_TRUE(master["warnings"].empty());
}

}  // namespace
}  // namespace tavrel
