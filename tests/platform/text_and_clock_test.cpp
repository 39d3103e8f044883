/*
 * Checks the text helpers, the date writer and the clock stamps against fixed inputs: Unicode
 * trimming and white-space detection, line splitting at LF, and fixed-width dates that parse back
 * within years 0 to 9999. It also covers RFC 3339 UTC stamps and the compact id stamp, whose
 * fraction grows in steps of three digits only as far as the time needs.
 */
#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "platform/dates.hpp"
#include "platform/text.hpp"

namespace tavrel {
namespace {

TEST(Text, TrimsUnicodeWhiteSpace) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Ideographic, no-break, em and other Unicode spaces are trimmed from both ends. Zero width
  // space U+200B counts as text and is kept. Trimming stops at a broken byte sequence, so only the
  // well-formed spaces outside it go.
  for (auto [in, out] : {Case{"  a b  ", "a b"}, Case{"\u3000薬\u3000", "薬"}, Case{"\t\r\n\v\f", ""},
                         Case{"\u00a0x\u2003\u205f", "x"}, Case{"\u0085y\u2028\u2029\u202f\u1680", "y"},
                         Case{"\u200bz", "\u200bz"}, Case{"", ""},
                         // Broken sequences at the end are no white space.
                         Case{"x\u3000\x80", "x\u3000\x80"}, Case{"\u3000x\xE3\x80", "x\xE3\x80"},
                         Case{"x\x80\u3000 ", "x\x80"}, Case{"\xE3\u3000", "\xE3"}}) {
    EXPECT_EQ(trim_unicode(in), out) << in;
  }
  EXPECT_TRUE(contains_unicode_white_space("a\u3000b"));
  EXPECT_FALSE(contains_unicode_white_space("a\u200bb"));
}

TEST(Text, SplitsLinesAtLf) {
  // Only LF ends a line. The CR of a CRLF is dropped, a lone CR stays inside the line ("b\rc"),
  // the empty line between LFs is kept, and the final LF adds no empty fifth line.
  auto lines = split_lines("a\r\nb\rc\n\nd\r\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[1], "b\rc");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "d");
  EXPECT_TRUE(split_lines("").empty());
}

TEST(Dates, WrittenWithFixedDigits) {
  using namespace std::chrono;
  // Years outside 0 to 9999 are still written, as five digits or with a minus and three digits.
  // Only the years inside that range are checked to parse back, at the next line.
  for (auto [date, text] : {std::pair{Date{2026y / December / 14}, "2026-12-14"}, {Date{year{5} / 1 / 2}, "0005-01-02"},
                            {Date{year{9999} / 12 / 31}, "9999-12-31"}, {Date{year{10000} / 1 / 1}, "10000-01-01"},
                            {Date{year{-1} / 1 / 1}, "-001-01-01"}}) {
    EXPECT_EQ(format_date(date), text);
    if (static_cast<int>(date.year()) >= 0 && static_cast<int>(date.year()) <= 9999) EXPECT_EQ(parse_date(text), date);
  }
}

TEST(Clock, Rfc3339FractionDigits) {
  using namespace std::chrono;
  // The base time has no fraction, so it is written with none.
  const SystemTime base = sys_days{2026y / December / 14} + 13h + 58min + 41s;
  EXPECT_EQ(format_rfc3339_utc(base), "2026-12-14T13:58:41+00:00");
  // The fraction is written in groups of three digits: 120ms gives ".120", 1us gives six digits,
  // and 5ns gives nine.
  EXPECT_EQ(format_rfc3339_utc(base + 120ms), "2026-12-14T13:58:41.120+00:00");
  EXPECT_EQ(format_rfc3339_utc(base + 1us), "2026-12-14T13:58:41.000001+00:00");
  EXPECT_EQ(format_rfc3339_utc(base + 5ns), "2026-12-14T13:58:41.000000005+00:00");
  // The id stamp is the date and time digits followed by three millisecond digits, so 7ms gives
  // "007" at the end.
  EXPECT_EQ(format_id_stamp(base + 7ms), "20261214135841007");
}

}  // namespace
}  // namespace tavrel
