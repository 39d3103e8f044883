/*
 * Checks is_yj_code, which accepts only twelve ASCII characters, with letters allowed in some
 * positions but not the third, and no spaces, hyphens or full-width digits. Also checks
 * normalize_stock_lookup_code for stock lookups.
 */
#include <gtest/gtest.h>

#include "records/drug_codes.hpp"

namespace tavrel {
namespace {

TEST(StockCodes, YjCodeShape) {
  struct Case {
    const char* text;
    bool yj;
  };
  const Case cases[] = {
      {"2325003B2029", true}, {"1234abcdefgh", true}, {"123456789012", true}, {"12A4567F1234", false},
      {"2325003B202", false}, {"2325003B20290", false}, {" 2325003B202", false}, {"2325003B-029", false},
      {"２３２５003B2029", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_yj_code(c.text), c.yj) << c.text;
}

TEST(StockCodes, LookupCodeNormalisation) {
  struct Case {
    const char* text;
    const char* normalized;
  };
  // Normalising drops ASCII and ideographic spaces, tabs, newlines and hyphens anywhere, and
  // upper-cases letters, full-width ones included, while other characters pass through unchanged.
  const Case cases[] = {
      {" 2325003b2029 ", "2325003B2029"}, {"2325-003B 2029", "2325003B2029"}, {"\u30002325\u3000003b\u3000", "2325003B"},
      {"\t61-04 06\n", "610406"},          {"ａｂ", "ＡＢ"},                    {"---", ""},
      {"", ""},                            {"薬a", "薬A"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_stock_lookup_code(c.text), c.normalized) << c.text;
}

}  // namespace
}  // namespace tavrel
