#include <fstream>

#include "platform/export_paths.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

TEST(UniqueExportName, NumbersFromZeroOneToNinetyNine) {
  auto dir = testing::make_temp_dir("tavrel-unique");
  auto take = [&](const std::filesystem::path& p) { std::ofstream(p) << "x"; };
  auto first = create_unique_path(dir, "tavrel_market_adopted_drugs", "csv", "20261214_0930").value();
  EXPECT_EQ(first.filename(), "tavrel_market_adopted_drugs_20261214_0930.csv");
  take(first);
  auto second = create_unique_path(dir, "tavrel_market_adopted_drugs", "csv", "20261214_0930").value();
  EXPECT_EQ(second.filename(), "tavrel_market_adopted_drugs_20261214_0930_01.csv");
  take(second);
  EXPECT_EQ(create_unique_path(dir, "tavrel_market_adopted_drugs", "csv", "20261214_0930")->filename(),
            "tavrel_market_adopted_drugs_20261214_0930_02.csv");
  for (int n = 2; n <= 99; ++n) {
    char name[80];
    std::snprintf(name, sizeof name, "p_s_%02d.csv", n);
    take(dir / name);
  }
  take(dir / "p_s.csv");
  take(dir / "p_s_01.csv");
  auto full = create_unique_path(dir, "p", "csv", "s");
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().message, "一意な出力ファイル名を作成できませんでした。");
  EXPECT_FALSE(full.error().file_name.has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavrel
