// Each vector kernel against its plain twin, on the same inputs: lengths
// around the sixteen- and thirty-two-byte blocks, the byte sought at every
// place, bytes of 0x80 and above, and texts of several thousand bytes; and
// the plain CSV split, which has no twin, on the cases it decides alone.
#include "platform/simd_kernels.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tavrel::kernels {
namespace {

#if TAVREL_VECTOR_KERNELS

// Texts of every length up to 70 and a few long ones, each made of `fill`
// with `special` put at every position in turn (and once not at all).
std::vector<std::string> texts_with(std::string_view fill, std::string_view specials) {
  std::vector<std::string> out;
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 70; ++n) lengths.push_back(n);
  for (std::size_t n : {127u, 128u, 129u, 255u, 256u, 257u, 4095u, 4096u, 4097u}) lengths.push_back(n);
  for (std::size_t n : lengths) {
    std::string base;
    for (std::size_t i = 0; i < n; ++i) base += fill[i % fill.size()];
    out.push_back(base);
    for (char special : specials) {
      for (std::size_t at = 0; at < n; at += (n > 100 ? 7 : 1)) {
        std::string text = base;
        text[at] = special;
        out.push_back(text);
        if (at + 1 < n) {
          text[n - 1] = special;  // a second one at the end
          out.push_back(text);
        }
      }
    }
  }
  // Random bytes of all values.
  std::mt19937 random(7);
  for (std::size_t n : {15u, 16u, 17u, 31u, 32u, 33u, 1000u}) {
    for (int round = 0; round < 50; ++round) {
      std::string text(n, '\0');
      for (auto& c : text) c = static_cast<char>(random());
      out.push_back(text);
    }
  }
  return out;
}

// Plain ASCII, Japanese text (three-byte UTF-8), and bytes of 0x80 and above
// that are no character.
const std::string_view kFills[] = {"abcdefghij", "在庫予測", "\x80\xff\x7f\xc0"};

TEST(SimdKernels, Hex16WordAgrees) {
  std::vector<std::string> cases;
  for (const auto& text : texts_with("0123456789abcdef", "gAF/:`@\x80\xff\0"))
    if (text.size() >= 16) cases.push_back(text);
  for (const auto& text : cases) {
    for (std::size_t from = 0; from + 16 <= text.size() && from < 20; ++from) {
      std::uint64_t plain = 0;
      std::uint64_t vector = 0;
      const bool plain_ok = hex16_word_plain(text.data() + from, plain);
      const bool vector_ok = hex16_word_vector(text.data() + from, vector);
      ASSERT_EQ(plain_ok, vector_ok) << testing::PrintToString(text) << " from " << from;
      if (plain_ok) ASSERT_EQ(plain, vector) << testing::PrintToString(text) << " from " << from;
    }
  }
  std::uint64_t word = 0;
  ASSERT_TRUE(hex16_word_plain("0123456789abcdef", word));
  EXPECT_EQ(word, 0x0123456789abcdefULL);
}

TEST(SimdKernels, CountLineBreaksAgrees) {
  for (std::string_view fill : kFills) {
    for (const auto& text : texts_with(fill, "\n\r")) {
      const char* end = text.data() + text.size();
      ASSERT_EQ(count_line_breaks_plain(text.data(), end), count_line_breaks_vector(text.data(), end))
          << testing::PrintToString(text);
    }
  }
  // More than 255 blocks of line feeds only: the bytewise sums roll over.
  const std::string breaks(255 * 16 * 3 + 5, '\n');
  EXPECT_EQ(count_line_breaks_vector(breaks.data(), breaks.data() + breaks.size()), breaks.size());
}

#endif

TEST(SimdKernels, SplitUnquotedLeavesQuotedLinesToTheFullRules) {
  struct Case {
    const char* name;
    std::string_view line;
    char delimiter;
    bool split;
    std::vector<std::string_view> fields;
  };
  const Case cases[] = {
      {"empty", "", ',', true, {""}},
      {"empty fields", "a,,b,", ',', true, {"a", "", "b", ""}},
      {"tab", "在庫\t予測\t", '\t', true, {"在庫", "予測", ""}},
      {"comma kept under tab", "a,b\tc", '\t', true, {"a,b", "c"}},
      {"quote after 16 bytes", "0123456789abcdef,\"x\"", ',', false, {}},
      {"quote first", "\"a\",b", ',', false, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> fields;
    EXPECT_EQ(split_unquoted_plain(c.line, c.delimiter, fields), c.split) << c.name;
    if (c.split) EXPECT_EQ(fields, c.fields) << c.name;
  }
}

}  // namespace
}  // namespace tavrel::kernels
