/*
 * Tests the JSON layer in both directions. A small Sample record is written through write_field
 * and read back through ObjectReader. The tests pin the exact text the writer produces in compact
 * and pretty style, the shortest round-tripping form of doubles, string escaping and the
 * ascii-only mode. They also pin the reader's error messages for missing, duplicate, out-of-range
 * and mistyped fields, and apply the same conventions to the SafeWarning, Error and CommandError
 * records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/errors.hpp"
#include "platform/json.hpp"

namespace tavrel {
namespace {

// Each field is a kind the writer and reader treat differently: a string, a u8 whose range is
// checked, an optional written as null when empty, an array of doubles, and a u64 that must take
// its full range.
struct Sample {
  std::string name;
  std::uint8_t small = 0;
  std::optional<std::string> note;
  std::vector<double> values;
  std::uint64_t count = 0;
};

// The order of these calls is the key order of the written text, and every expected string below
// depends on it.
void write_json(JsonWriter& w, const Sample& s) {
  w.begin_object();
  write_field(w, "name", s.name);
  write_field(w, "small", s.small);
  write_field(w, "note", s.note);
  write_field(w, "values", s.values);
  write_field(w, "count", s.count);
  w.end_object();
}

}  // namespace

// The explicit specialisation sits in namespace tavrel, outside the anonymous namespace, because a
// specialisation must be declared in the namespace of the template it specialises.
template <>
Result<Sample> read_json<Sample>(const Json& j) {
  ObjectReader r(j, "Sample");
  Sample s;
  // The reader checks fields in call order and finish reports the first failure. For {"name":"a"}
  // the error names `small`, not a later missing key.
  r.required("name", s.name);
  r.required("small", s.small);
  // An optional field accepts a missing key or null, and leaves the member empty in both cases.
  r.optional("note", s.note);
  r.required("values", s.values);
  r.required("count", s.count);
  return r.finish(std::move(s));
}

namespace {

TEST(JsonWriter, CompactAndPrettyDifferOnlyInWhiteSpace) {
  // 1.0 keeps its ".0", and 55.00000000000001 needs all sixteen digits to read back as the same
  // double. Without ascii-only mode the non-ASCII name is written raw.
  Sample s{"薬", 2, std::nullopt, {1.0, 0.1, 55.00000000000001}, 3};
  EXPECT_EQ(to_json_text(s).value(),
            R"({"name":"薬","small":2,"note":null,"values":[1.0,0.1,55.00000000000001],"count":3})");
  EXPECT_EQ(to_json_text(s, JsonStyle::pretty).value(),
            "{\n  \"name\": \"薬\",\n  \"small\": 2,\n  \"note\": null,\n  \"values\": [\n    1.0,\n"
            "    0.1,\n    55.00000000000001\n  ],\n  \"count\": 3\n}");
  // An empty array stays "[]" even in pretty style, with no line break inside it.
  Sample empty{};
  EXPECT_EQ(to_json_text(empty, JsonStyle::pretty).value(),
            "{\n  \"name\": \"\",\n  \"small\": 0,\n  \"note\": null,\n  \"values\": [],\n  \"count\": 0\n}");
}

TEST(JsonWriter, ShortestFloatsAndEscapes) {
  struct Row {
    double value;
    const char* text;
  };
  // 123456.0 keeps its fraction while 1e21 switches to exponent form, and 5e-324 is the smallest
  // positive subnormal double.
  for (auto [value, text] : {Row{1.1, "1.1"}, Row{-0.5, "-0.5"}, Row{1e21, "1e+21"}, Row{123456.0, "123456.0"},
                             Row{0.30000000000000004, "0.30000000000000004"}, Row{5e-324, "5e-324"}}) {
    EXPECT_EQ(format_json_double(value), text);
    // Every formatted text must parse back to exactly the same double, so the shortest form never
    // loses precision.
    EXPECT_EQ(parse_json(format_json_double(value)).value().get<double>(), value);
  }
  EXPECT_EQ(to_json_text(std::string("a\"b\\c\n\x01")).value(), R"("a\"b\\c\n\u0001")");
  // Non-finite numbers have no JSON form, so writing fails with no value instead of producing
  // text, even deep inside a container.
  EXPECT_FALSE(to_json_text(std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(to_json_text(std::vector<double>{std::nan("")}).has_value());
}

TEST(JsonWriter, AsciiOnlyEscapesEveryOtherCharacter) {
  struct Row {
    const char* label;
    std::string text;
    const char* written;
  };
  // A character beyond U+FFFF is written as a UTF-16 surrogate pair. Each invalid UTF-8 byte
  // becomes U+FFFD, so a two-byte cut sequence gives two replacements.
  for (const auto& [label, text, written] : {
           Row{"ASCII as ever", "a\"b\\c\n\x01~", R"("a\"b\\c\n\u0001~")"},
           Row{"Japanese", "錠ｍｌ", R"("\u9320\uff4d\uff4c")"},
           Row{"beyond U+FFFF as a pair", "𠮷", R"("\ud842\udfb7")"},
           Row{"a stray byte", "a\xff", R"("a\ufffd")"},
           Row{"a cut sequence", "\xe9\x8c", R"("\ufffd\ufffd")"},
       }) {
    // The same text goes through once as a string value and once as an object key, so both
    // escaping paths are held to the same output.
    JsonWriter w;
    w.set_ascii_only(true);
    w.begin_array();
    w.string(text);
    w.end_array();
    JsonWriter keyed;
    keyed.set_ascii_only(true);
    keyed.begin_object();
    keyed.key(text);
    keyed.null();
    keyed.end_object();
    std::string listed = "[";
    listed.append(written).append("]");
    std::string as_key = "{";
    as_key.append(written).append(":null}");
    EXPECT_EQ(w.text(), listed) << label;
    EXPECT_EQ(keyed.text(), as_key) << label;
  }
  // Read back, the same values as without it.
  JsonWriter w;
  w.set_ascii_only(true);
  // In ascii-only mode the tab is escaped as well, and parsing gives back the original UTF-8
  // string unchanged.
  w.string("ロキソプロフェン錠６０ｍｇ「𠮷」\t");
  EXPECT_EQ(parse_json(w.text()).value(), Json("ロキソプロフェン錠６０ｍｇ「𠮷」\t"));
}

TEST(JsonReader, StrictRecordReading) {
  struct Case {
    const char* label;
    const char* text;
    const char* error;  // nullptr when the read succeeds
  };
  // These rules are shown: the maximum u64 is accepted. 3.0 and 3e0 are refused for an integer
  // field even though both are integral, and the error names the value as "3.0". "1" is not
  // coerced to a number. A duplicate key is refused even inside an unknown key's value that is
  // otherwise ignored.
  const Case cases[] = {
      {"all keys", R"({"name":"a","small":255,"note":"n","values":[1,2.5],"count":18446744073709551615})", nullptr},
      {"unknown key ignored, null optional", R"({"x":1,"name":"a","small":0,"note":null,"values":[],"count":0})", nullptr},
      {"optional missing", R"({"name":"a","small":0,"values":[],"count":0})", nullptr},
      {"first missing key named", R"({"small":0})", "missing field `name`"},
      {"second missing key", R"({"name":"a"})", "missing field `small`"},
      {"duplicate key", R"({"name":"a","name":"b","small":0,"values":[],"count":0})", "duplicate field `name`"},
      {"nested duplicate", R"({"name":"a","small":0,"values":[],"count":0,"x":{"k":1,"k":2}})", "duplicate field `k`"},
      {"u8 too large", R"({"name":"a","small":256,"values":[],"count":0})", "invalid value: integer `256`, expected u8"},
      {"u8 negative", R"({"name":"a","small":-1,"values":[],"count":0})", "invalid value: integer `-1`, expected u8"},
      {"count as float", R"({"name":"a","small":1,"values":[],"count":3.0})", "invalid type: floating point `3.0`, expected u64"},
      {"count with exponent", R"({"name":"a","small":1,"values":[],"count":3e0})", "invalid type: floating point `3.0`, expected u64"},
      {"text for number", R"({"name":"a","small":"1","values":[],"count":0})", "invalid type: string \"1\", expected u8"},
      {"not an object", R"([1])", "invalid type: a sequence, expected struct Sample"},
      {"trailing text", R"({"name":"a","small":0,"values":[],"count":0} x)", "parse"},
  };
  for (const auto& c : cases) {
    auto result = read_json_text<Sample>(c.text);
    if (!c.error) {
      EXPECT_TRUE(result.has_value()) << c.label;
    } else {
      ASSERT_FALSE(result.has_value()) << c.label;
      // Messages are matched as substrings, so extra context the reader adds around them does not
      // break the test.
      EXPECT_NE(result.error().message.find(c.error), std::string::npos) << c.label << ": " << result.error().message;
    }
  }
}

TEST(JsonReader, EnumerationsByExactName) {
  ErrorCode code{};
  // Enumerations are read by their exact upper snake case name, and the lowercase spelling is an
  // unknown variant.
  EXPECT_TRUE(read_value(Json("PARSE_FAILED"), code).has_value());
  EXPECT_EQ(code, ErrorCode::parse_failed);
  auto read = read_value(Json("parse_failed"), code);
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().message.find("unknown variant `parse_failed`"), std::string::npos);
}

TEST(SafeRecords, JsonFormAndTargetNames) {
  SafeWarning w{WarningCode::file_skipped, "m", std::nullopt, std::nullopt, std::nullopt};
  // When targetName is absent it is left out of the text entirely, while absent fileName and count
  // are still written as null.
  EXPECT_EQ(to_json_text(w).value(), R"({"code":"FILE_SKIPPED","message":"m","fileName":null,"count":null})");

  // Empty names and names made only of ASCII or ideographic spaces leave target_name unset.
  for (const char* blank : {"", "   ", "\u3000\u3000"}) {
    EXPECT_FALSE(SafeWarning(w).with_target_name(blank).target_name.has_value()) << blank;
  }
  auto named = SafeWarning(w).with_target_name(" 薬A ");
  // A non-blank name is kept verbatim, surrounding spaces included, and a later blank name does
  // not clear it.
  EXPECT_EQ(named.target_name, " 薬A ");
  EXPECT_EQ(std::move(named).with_target_name("\u3000").target_name, " 薬A ");
  // Later calls replace earlier ones. Once set, targetName is written between message and
  // fileName.
  auto renamed = SafeWarning(w).with_target_name("a").with_target_name("b").with_file("x").with_file("y");
  EXPECT_EQ(to_json_text(renamed).value(),
            R"({"code":"FILE_SKIPPED","message":"m","targetName":"b","fileName":"y","count":null})");

  Error e{ErrorCode::read_failed, "r", std::nullopt};
  EXPECT_EQ(to_json_text(e).value(), R"({"code":"READ_FAILED","message":"r","fileName":null})");
  // CommandError has no fileName key at all, unlike Error, which writes it as null.
  EXPECT_EQ(to_json_text(CommandError::make(ErrorCode::parse_failed, "x")).value(),
            R"({"code":"PARSE_FAILED","message":"x"})");
}

TEST(SafeRecords, ReadBackFromStoredFiles) {
  // Stored files may omit the optional keys, which read as absent and are written back as null.
  auto w = read_json_text<SafeWarning>(R"({"code":"MISSING_DRUG_NAME","message":"m"})");
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(to_json_text(*w).value(), R"({"code":"MISSING_DRUG_NAME","message":"m","fileName":null,"count":null})");
  // A lowercase code, a negative count, a missing code and an unknown code each make the whole
  // record unreadable.
  EXPECT_FALSE(read_json_text<SafeWarning>(R"({"code":"file_skipped","message":"m"})").has_value());
  EXPECT_FALSE(read_json_text<SafeWarning>(R"({"code":"FILE_SKIPPED","message":"m","count":-1})").has_value());
  EXPECT_FALSE(read_json_text<SafeWarning>(R"({"message":"m"})").has_value());
  EXPECT_FALSE(read_json_text<Error>(R"({"code":"NEW_CODE","message":"m"})").has_value());
}

}  // namespace
}  // namespace tavrel
