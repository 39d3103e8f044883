/*
 * Tests the text decoders, the CSV reader and writer, and the encoding choice made for raw file
 * bytes. Most tests are tables of cases, each labelled in its failure message, and every decoder
 * case checks both the text produced and the malformed flag. A malformed input never stops
 * decoding: the bad sequence becomes U+FFFD and the rest is still decoded. decode_bytes differs
 * here, answering nothing at all when the bytes do not decode cleanly under the encoding it
 * settles on.
 */
#include <gtest/gtest.h>

#include "platform/csv.hpp"
#include "platform/files.hpp"
#include "platform/text_decoding.hpp"

namespace tavrel {
namespace {

TEST(ShiftJis, WhatwgMappings) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string text;
    bool malformed;
  };
  // In the "ascii trail byte kept" case a lead byte followed by an ASCII byte gives one
  // replacement character and then the ASCII byte itself, so the second byte is not consumed as a
  // trail.
  const Case cases[] = {
      {"ascii", "abc", "abc", false},
      {"hiragana a", "x\x82\xa0y", "xあy", false},
      {"half-width katakana", "\xb1", "ｱ", false},
      {"wave dash 8160 is U+FF5E", "\x81\x60", "～", false},
      {"minus 817C is U+FF0D", "\x81\x7c", "－", false},
      {"NEC circled one", "\x87\x40", "①", false},
      {"IBM extension", "\xfa\x40", "ⅰ", false},
      {"user-defined area maps to private use", "\xf0\x40", "\uE000", false},
      {"0x80 is U+0080", "\x80", "\u0080", false},
      {"lone lead at end", "a\x82", "a\uFFFD", true},
      {"ascii trail byte kept", "\x82\x20", "\uFFFD ", true},
      {"invalid single byte", "\xa0", "\uFFFD", true},
  };
  for (const auto& c : cases) {
    auto d = decode_shift_jis(c.bytes);
    EXPECT_EQ(d.text, c.text) << c.label;
    EXPECT_EQ(d.malformed, c.malformed) << c.label;
  }
}

// Runs only when the real cp932 extract sits beside the checkout. Checking that the bytes are not
// valid UTF-8 proves the Shift_JIS path is really exercised, and finding the known code proves the
// text survived decoding.
TEST(ShiftJis, RealDrugMasterExtractDecodesCleanly) {
  auto bytes = read_file(std::string(TAVREL_SOURCE_DIR) + "/../shared/realdata/drug_master/y_ALL20240321_extract_cp932.csv");
  if (!bytes) GTEST_SKIP() << "real data not beside the checkout";
  auto d = decode_shift_jis(*bytes);
  EXPECT_FALSE(d.malformed);
  EXPECT_FALSE(is_valid_utf8(*bytes));
  EXPECT_NE(d.text.find("610408002"), std::string::npos);
}

TEST(Utf, StrictAndLossyUtf8AndUtf16) {
  EXPECT_TRUE(is_valid_utf8(""));
  // An encoded U+FFFD is itself valid; only the byte forms are checked.
  EXPECT_TRUE(is_valid_utf8("薬\xEF\xBF\xBD"));
  // These cover the overlong, surrogate, out-of-range, truncated and stray-continuation forms.
  for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF5\x80\x80\x80", "\xE3\x81", "\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
  auto lossy = decode_utf8_lossy("a\xE3\x81z");
  EXPECT_EQ(lossy.text, "a\uFFFDz");
  EXPECT_TRUE(lossy.malformed);
  // The second argument selects big-endian: the same code point comes from swapped byte pairs with
  // false and true.
  EXPECT_EQ(decode_utf16(std::string("\x42\x30\x41\x00", 4), false).text, "あA");
  EXPECT_EQ(decode_utf16(std::string("\x30\x42", 2), true).text, "あ");
  // An odd byte count is flagged, and so is a high surrogate followed by a unit that is not a low
  // one.
  EXPECT_TRUE(decode_utf16(std::string("\x41\x00\x41", 3), false).malformed);
  EXPECT_TRUE(decode_utf16(std::string("\x00\xD8\x41\x00", 4), false).malformed);
  // A surrogate pair is combined into one code point outside the basic plane.
  EXPECT_EQ(decode_utf16(std::string("\x3D\xD8\x8A\xDC", 4), false).text, "\U0001F48A");
}

TEST(Csv, RecordsAndQuoting) {
  struct Case {
    const char* line;
    CsvRecord fields;
  };
  const Case cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"", {""}},
      {",", {"", ""}},
      {R"("a,b","c""d",e)", {"a,b", "c\"d", "e"}},
      {R"("ab"c,d)", {"abc", "d"}},
      {R"(a"b,c)", {"a\"b", "c"}},
      {R"("open,end)", {"open,end"}},
      {" a , b ", {" a ", " b "}},
  };
  // A quote opens a quoted field only at the field's start; text after a closing quote is
  // appended, an unclosed quote runs to the end of the line, and spaces are kept.
  for (const auto& c : cases) EXPECT_EQ(parse_csv_line(c.line), c.fields) << c.line;
  // Only three records come back, so the empty line is dropped here, while parse_csv_line("")
  // gives one empty field. A lone CR also ends a record, a newline inside quotes stays in the
  // field, and a trailing delimiter yields an empty last field.
  auto records = parse_csv_text("h1;h2\r\n\r\n\"x\ny\";2\rlast;\n", ';');
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1], (CsvRecord{"x\ny", "2"}));
  EXPECT_EQ(records[2], (CsvRecord{"last", ""}));
  std::string out;
  // Only fields holding the delimiter, a quote or a newline are quoted, with quotes doubled; an
  // empty field stays bare and the row ends with a newline.
  append_csv_row(out, {"a", "b,c", "d\"e", "f\ng", ""});
  EXPECT_EQ(out, "a,\"b,c\",\"d\"\"e\",\"f\ng\",\n");
}

}  // namespace
}  // namespace tavrel

#include "receipt/encoding.hpp"

namespace tavrel {
namespace {

// A mark followed by bytes that are not UTF-8 is rejected rather than decoded another way, and
// plain ASCII is reported as utf-8.
TEST(DecodeBytes, ChoosesTheEncoding) {
  struct Case {
    const char* label;
    std::string bytes;
    std::optional<std::pair<std::string, std::string>> result;
  };
  const Case cases[] = {
      {"empty", "", std::pair{"utf-8", ""}},
      {"mark only", "\xEF\xBB\xBF", std::pair{"utf-8-bom", ""}},
      {"mark then utf-8", "\xEF\xBB\xBF薬", std::pair{"utf-8-bom", "薬"}},
      {"mark then shift_jis", "\xEF\xBB\xBF\x96\xf2", std::nullopt},
      {"ascii", "IY,1", std::pair{"utf-8", "IY,1"}},
      {"shift_jis", "a\x82\xa0", std::pair{"cp932", "aあ"}},
      {"shift_jis lone lead", "a\x82", std::nullopt},
      {"utf-16le with mark", std::string("\xFF\xFE\x42\x30", 4), std::pair{"cp932", "あ"}},
      {"utf-16be odd length", std::string("\xFE\xFF\x30", 3), std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = decode_bytes(c.bytes);
    // ASSERT stops the case before `result` is dereferenced when only one side has a value.
    ASSERT_EQ(d.has_value(), c.result.has_value()) << c.label;
    if (d) {
      EXPECT_EQ(d->label, c.result->first) << c.label;
      EXPECT_EQ(d->text, c.result->second) << c.label;
    }
  }
}

}  // namespace
}  // namespace tavrel
