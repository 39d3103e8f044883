/*
 * Pins down three text normalisers used in order handling. normalize_code keeps only ASCII letters
 * and digits, normalize_name removes only Unicode white space, and format_decimal rounds the exact
 * binary value of a double half to even, then trims trailing zeros after the point. Each test is a
 * table of cases checked in a loop, with the label or value streamed into the failure message.
 */
#include <gtest/gtest.h>

#include <limits>

#include "orders/normalizers.hpp"

namespace tavrel {
namespace {

TEST(NormalizeCode, KeepsAsciiLettersAndDigitsOnly) {
  struct Case {
    const char* label;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"hyphens and spaces dropped", "1124-017F 1037", "1124017F1037"},
      {"case kept", "abcABC", "abcABC"},
      {"full width dropped, not folded", "ＹＪ１２３", ""},
      {"punctuation and Japanese dropped", " 62(0)00-1／錠\t", "620001"},
      {"empty", "", ""},
  };
  // Streaming the label makes a failing row name itself instead of showing only the two strings.
  for (const auto& c : cases) EXPECT_EQ(normalize_code(c.text), c.expected) << c.label;
}

TEST(NormalizeName, DropsUnicodeWhiteSpaceOnly) {
  struct Case {
    const char* label;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"ascii and ideographic space", "アムロジピン 錠　5mg", "アムロジピン錠5mg"},
      {"case and width kept", "Ａｂ ab AB", "ＡｂabAB"},
      {"controls, nbsp, U+2000..U+200A, U+202F, U+205F",
       "a\tb\nc\v\rd\u0085e\u00A0f\u1680g\u2000h\u200Ai\u2028j\u2029k\u202Fl\u205Fm", "abcdefghijklm"},
      {"zero-width space is not white space", "a\u200Bb", "a\u200Bb"},
      {"bytes that are not UTF-8 kept", "a\xFF b", "a\xFF" "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_name(c.text), c.expected) << c.label;
}

TEST(FormatDecimal, RoundsTiesToEvenAndTrimsZeros) {
  struct Case {
    double value;
    std::uint8_t decimals;
    const char* expected;
  };
  // Ties are judged on the exact stored value. 0.125 and 0.375 are exact binary fractions, so they
  // go to the even digit, while 1.005 is stored just below the tie, rounds to 1.00 and is trimmed
  // to 1.
  const Case cases[] = {
      {1.5, 2, "1.5"},
      {2, 2, "2"},
      {0.125, 2, "0.12"},   // exact tie, to even
      {0.375, 2, "0.38"},   // exact tie, to even
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {0.5, 0, "0"},
      {10, 0, "10"},        // no point: zeros are digits of the number
      {100, 4, "100"},
      {100.25, 4, "100.25"},
      {1.005, 2, "1"},      // 1.00499999999999989... below the tie
      {-0.0, 2, "-0"},
      {-0.001, 2, "-0"},
      {-1.25, 1, "-1.2"},
      {0, 0, "0"},
      {1e21, 2, "1000000000000000000000"},
  };
  for (const auto& c : cases) {
    // Streaming a uint8_t would print it as a character, so it is widened to int for the message.
    EXPECT_EQ(format_decimal(c.value, c.decimals), c.expected) << c.value << " with " << int(c.decimals);
  }
}

TEST(FormatDecimal, TwoHundredFiftyFivePlacesShowTheExactBinaryValue) {
  // 0.1 is 0.1000000000000000055511151231257827021181583404541015625 exactly.
  EXPECT_EQ(format_decimal(0.1, 255), "0.1000000000000000055511151231257827021181583404541015625");
  // The smallest subnormal needs more than 255 places: it rounds to zero.
  EXPECT_EQ(format_decimal(std::numeric_limits<double>::denorm_min(), 255), "0");
  // The largest double has 309 integer digits and an exact zero fraction, so all 255 places are
  // trimmed away and only the integer digits remain.
  const std::string largest = format_decimal(std::numeric_limits<double>::max(), 255);
  EXPECT_EQ(largest.size(), 309u);
  EXPECT_TRUE(largest.starts_with("17976931348623157"));
  // A value whose first digit is far right still shows it, minus sign kept.
  EXPECT_EQ(format_decimal(-1e-250, 255), "-0." + std::string(249, '0') + "1");
}

}  // namespace
}  // namespace tavrel
