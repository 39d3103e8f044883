/*
 * Tests the byte-to-text decoders and the CSV code. Shift_JIS decoding follows the WHATWG mappings
 * and flags replaced bytes as malformed, and the UTF-8 and UTF-16 decoders are tested in strict
 * and lossy forms. decode_bytes either picks an encoding label for a file's bytes or refuses them.
 * CSV is read three ways: a whole text into records, one line into fields (an owning parser, a
 * reused view reader and a quote-free splitter, which must agree), and a strict streaming reader
 * that reports the byte offset where an unclosed quote opens.
 */
#include <gtest/gtest.h>

#include "claims/claims_test_support.hpp"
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
  const Case cases[] = {
      {"ascii", "abc", "abc", false},
      {"ascii run to the very end", "\x82\xa0" "abcdefgh", "あabcdefgh", false},
      {"long ascii runs around pairs", "0123456789abcdef\x82\xa0" "0123456789abcdefg", "0123456789abcdefあ0123456789abcdefg", false},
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
    // A byte that cannot be decoded becomes U+FFFD and sets malformed. With "\x82\x20", the lead
    // byte becomes U+FFFD and the ASCII trail byte stays a space.
    auto d = decode_shift_jis(c.bytes);
    EXPECT_EQ(d.text, c.text) << c.label;
    EXPECT_EQ(d.malformed, c.malformed) << c.label;
  }
}

TEST(ShiftJis, RealDrugMasterExtractDecodesCleanly) {
  const auto dir = testing::realdata_dir();
  // Without the real data folder the test is skipped rather than failed.
  if (!dir) GTEST_SKIP() << "real data not beside the checkout";
  auto bytes = read_file(*dir / "drug_master" / "y_ALL20240321_extract_cp932.csv");
  ASSERT_TRUE(bytes.has_value());
  auto d = decode_shift_jis(*bytes);
  EXPECT_FALSE(d.malformed);
  // The same bytes are not valid UTF-8, so this file can only be read through the Shift_JIS path.
  EXPECT_FALSE(is_valid_utf8(*bytes));
  EXPECT_NE(d.text.find("610408002"), std::string::npos);
}

TEST(Utf, StrictAndLossyUtf8AndUtf16) {
  EXPECT_TRUE(is_valid_utf8(""));
  // U+FFFD encoded as bytes is valid UTF-8; only broken sequences are refused.
  EXPECT_TRUE(is_valid_utf8("薬\xEF\xBF\xBD"));
  // Each input breaks strict UTF-8 in one way: an overlong form, an encoded surrogate, a lead byte
  // above the Unicode range, a truncated sequence, and a lone continuation byte.
  for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF5\x80\x80\x80", "\xE3\x81", "\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
  // The truncated two-byte sequence becomes a single U+FFFD, and the 'z' after it is kept.
  auto lossy = decode_utf8_lossy("a\xE3\x81z");
  EXPECT_EQ(lossy.text, "a\uFFFDz");
  EXPECT_TRUE(lossy.malformed);
  // The second argument selects big-endian. With false, each byte pair is read low byte first.
  EXPECT_EQ(decode_utf16(std::string("\x42\x30\x41\x00", 4), false).text, "あA");
  EXPECT_EQ(decode_utf16(std::string("\x30\x42", 2), true).text, "あ");
  // A trailing odd byte makes the result malformed; so does a high surrogate followed by something
  // other than a low surrogate.
  EXPECT_TRUE(decode_utf16(std::string("\x41\x00\x41", 3), false).malformed);
  EXPECT_TRUE(decode_utf16(std::string("\x00\xD8\x41\x00", 4), false).malformed);
  // A high surrogate followed by a low surrogate is joined into one code point above the BMP.
  EXPECT_EQ(decode_utf16(std::string("\x3D\xD8\x8A\xDC", 4), false).text, "\U0001F48A");
}

TEST(Csv, RecordsAndWriting) {
  // With ';' as the delimiter, CRLF, a lone CR and LF each end a record, and the blank line yields
  // no record. The quoted field keeps its LF, and "last;" ends with an empty field, which gives
  // three records.
  auto records = parse_csv_text("h1;h2\r\n\r\n\"x\ny\";2\rlast;\n", ';');
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1], (CsvRecord{"x\ny", "2"}));
  EXPECT_EQ(records[2], (CsvRecord{"last", ""}));
  std::string out;
  // Fields holding the delimiter, a quote or LF are quoted, with inner quotes doubled. An empty
  // last field leaves a trailing comma, and the row ends with LF.
  append_csv_row(out, {"a", "b,c", "d\"e", "f\ng", ""});
  EXPECT_EQ(out, "a,\"b,c\",\"d\"\"e\",\"f\ng\",\n");
}

// One line, one record: the rule every claims line is read by.
TEST(Csv, LineReading) {
  struct Case {
    const char* label;
    std::string line;
    std::optional<CsvRecord> fields;  // none: a CSV error
  };
  // Unlike the text reader, the line reader treats every CR as an ordinary byte. An empty line
  // gives no fields at all, while "," gives two empty fields.
  const Case cases[] = {
      {"plain", "a,b,c", CsvRecord{"a", "b", "c"}},
      {"empty line has no record", "", CsvRecord{}},
      {"CR only is a field", "\r", CsvRecord{"\r"}},
      {"a leading CR is part of the first field", "\r\rIY,1", CsvRecord{"\r\rIY", "1"}},
      {"single comma", ",", CsvRecord{"", ""}},
      {"spaces are a field", "  ", CsvRecord{"  "}},
      {"fields untrimmed", " a , b ", CsvRecord{" a ", " b "}},
      {"trailing delimiter", "a,", CsvRecord{"a", ""}},
      {"quoted with comma and quote", R"(IY,"6,1","a""b")", CsvRecord{"IY", "6,1", "a\"b"}},
      {"text after the closing quote", R"("ab"c,d)", CsvRecord{"abc", "d"}},
      {"quote inside a field is text", R"(a"b,c)", CsvRecord{"a\"b", "c"}},
      {"a final CR is a byte", "a,b\r", CsvRecord{"a", "b\r"}},
      {"a CR inside is a byte", "a\rb,c", CsvRecord{"a\rb", "c"}},
      {"quoted CR is kept", "\"a\rb\",c", CsvRecord{"a\rb", "c"}},
      {"unclosed quote", R"(IY,"open)", std::nullopt},
      {"unclosed quote holding delimiters", R"("open,end)", std::nullopt},
      {"unclosed after an escaped quote", R"(a,"b""c)", std::nullopt},
      {"closing quote escaped away", R"(a,"b"",c)", std::nullopt},
  };
  // One view reader is reused for every case, so each read must replace whatever fields the
  // previous line left.
  CsvLineFields views;
  for (const auto& c : cases) {
    auto read = parse_csv_line(c.line);
    ASSERT_EQ(read.has_value(), c.fields.has_value()) << c.label;
    if (c.fields) {
      EXPECT_EQ(*read, *c.fields) << c.label;
    }
    // The view reader gives the same fields, reusing itself line after line.
    auto viewed = views.read(c.line);
    ASSERT_EQ(viewed.has_value(), c.fields.has_value()) << c.label;
    if (!c.fields) continue;
    ASSERT_EQ(views.size(), c.fields->size()) << c.label;
    for (std::size_t i = 0; i < views.size(); ++i) EXPECT_EQ(views[i], (*c.fields)[i]) << c.label;
    // Only lines without a quote go to the quote-free splitter, which fills the given span and
    // returns how many fields it wrote.
    if (c.line.find('"') == std::string::npos) {
      std::array<std::string_view, 8> split;
      const std::size_t count = split_quote_free_csv_line(c.line, split);
      ASSERT_EQ(count, c.fields->size()) << c.label;
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(split[i], (*c.fields)[i]) << c.label;
      // With a one-slot span the count stops at 1 even when the line holds more fields, and it is
      // 0 for the empty line.
      EXPECT_EQ(split_quote_free_csv_line(c.line, std::span(split).first(1)), c.fields->empty() ? 0u : 1u);
    }
  }
  // Long lines, split sixteen bytes at a time where they hold no quote:
  // delimiters and a quote (opening or inside a field) at every place
  // around those steps read as the full rules read them.
  for (std::size_t length = 1; length <= 40; ++length) {
    // quote_at runs up to length; at length no quote is placed, so plain comma-and-x lines are
    // covered too.
    for (std::size_t quote_at = 0; quote_at <= length; ++quote_at) {
      std::string line;
      // A comma goes wherever i % 3 == 1 or i % 7 == 0. For length 5 with no quote this gives
      // ",,xx,".
      for (std::size_t i = 0; i < length; ++i) line += i == quote_at ? '"' : (i % 3 == 1 || i % 7 == 0 ? ',' : 'x');
      // A quote opens a quoted field only when it starts a field, at position 0 or right after a
      // comma. Nothing closes it, so the read must fail. For example, in ",,\"x," the quote at 2
      // follows a comma and opens.
      const bool opens = quote_at < length && (quote_at == 0 || line[quote_at - 1] == ',');
      auto viewed = views.read(line);
      ASSERT_EQ(viewed.has_value(), !opens) << line;
      if (opens) continue;
      CsvRecord expected;
      std::string field;
      // Where the quote does not open, it is plain text, so the expected fields are a split on
      // every comma.
      for (char ch : line) {
        if (ch == ',') {
          expected.push_back(field);
          field.clear();
        } else {
          field += ch;
        }
      }
      expected.push_back(field);
      ASSERT_EQ(CsvRecord(views.fields().begin(), views.fields().end()), expected) << line;
    }
  }
}

TEST(Csv, StrictTextReading) {
  // next gives an error, false at the end, or true with the record filled. Here CR also ends a
  // record, the blank record is skipped, and """" reads as one quote, which gives three records.
  CsvReader reader("\"a\nb\",1\r\n\r\nc,\"\"\"\"\rd\n");
  CsvRecord record;
  std::vector<CsvRecord> records;
  // The loop stops on an error (an empty result) as well as on false at the end.
  while (auto more = reader.next(record)) {
    if (!*more) break;
    records.push_back(record);
  }
  EXPECT_EQ(records, (std::vector<CsvRecord>{{"a\nb", "1"}, {"c", "\""}, {"d"}}));

  CsvReader open("a,b\n\"c,d\ne,f\n");
  ASSERT_TRUE(open.next(record).value());
  auto failed = open.next(record);
  ASSERT_FALSE(failed.has_value());
  // "a,b\n" takes bytes 0 to 3, so the unclosed quote opens at offset 4.
  EXPECT_EQ(failed.error().offset, 4u);
}

}  // namespace
}  // namespace tavrel

#include "platform/encoding.hpp"

namespace tavrel {
namespace {

// decode_bytes returns a label and text, or nothing when no choice decodes cleanly. After the
// UTF-8 mark, only strict UTF-8 is taken. UTF-16 with either mark, and clean Shift_JIS, are both
// labelled "cp932". Any malformed or unmapped input refuses the whole file.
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
      {"utf-16be with mark", std::string("\xFE\xFF\x30\x42\x00\x41", 6), std::pair{"cp932", "あA"}},
      {"utf-16le lone surrogate", std::string("\xFF\xFE\x00\xD8\x41\x00", 6), std::nullopt},
      {"utf-16le encoding U+FFFD", std::string("\xFF\xFE\xFD\xFF", 4), std::pair{"cp932", "\uFFFD"}},
      {"strict utf-8 kana", "薬局", std::pair{"utf-8", "薬局"}},
      {"utf-8 with a stray byte", "薬\xE5", std::nullopt},
      {"NEC row 13", "\x87\x40\x87\x90", std::pair{"cp932", "①≒"}},
      {"NEC-selected IBM rows", "\xED\x40\xEE\xFC", std::pair{"cp932", "纊＂"}},
      {"IBM extension rows", "\xFA\x40\xFA\x55\xFC\x4B", std::pair{"cp932", "ⅰ￤黑"}},
      {"wave dash and minus", "\x81\x60\x81\x7C", std::pair{"cp932", "～－"}},
      {"half-width katakana", "\xB6\xDE", std::pair{"cp932", "ｶﾞ"}},
      {"trail byte in the ASCII range", "ab\x81\x40\x82\x60", std::pair{"cp932", "ab　Ａ"}},
      {"unmapped pair with ASCII trail", "ab\x82\x41", std::nullopt},
      {"unmapped pair", "\x85\x40", std::nullopt},
      {"malformed tail", "\x82\xA0\x82", std::nullopt},
      {"mark then nothing valid", "\xEF\xBB\xBF\xFF", std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = decode_bytes(c.bytes);
    ASSERT_EQ(d.has_value(), c.result.has_value()) << c.label;
    if (d) {
      // Shift_JIS input is labelled "cp932", never "shift_jis", for every input that decodes.
      EXPECT_NE(d->label, "shift_jis");
    }
    if (d) {
      EXPECT_EQ(d->label, c.result->first) << c.label;
      EXPECT_EQ(d->text, c.result->second) << c.label;
    }
  }
}

}  // namespace
}  // namespace tavrel
