/*
 * Checks read_stream_document, which fills a record straight from text through its
 * visit_json_fields list. A record may be written as an object with keys in any order or as an
 * array in field order. Required, optional and defaulted fields each handle absence in their own
 * way. Refusals must name their reason with a line and column, quote long values only by their
 * beginning, and stay short. The remaining tests read a record with seventy fields and check date
 * writing and byte-order mark refusal.
 */
#include <gtest/gtest.h>

#include <array>

#include "platform/json_stream.hpp"

namespace tavrel {
namespace {

// The enum is read from the texts "high" and "low" through this table; any other spelling, such as
// "High", is an unknown variant.
enum class Level { high, low };
std::span<const std::pair<Level, std::string_view>> json_names(Level) {
  static constexpr std::pair<Level, std::string_view> names[] = {{Level::high, "high"}, {Level::low, "low"}};
  return names;
}

struct Inner {
  double a = 0;
  std::uint64_t n = 0;
};
template <class V>
void visit_json_fields(V& v, Inner& r) {
  v.required("a", r.a);
  v.required("n", r.n);
}

struct Outer {
  std::string id;
  std::optional<std::chrono::year_month_day> date;
  std::string identity;
  std::vector<std::string> codes;
  std::uint8_t months = 0;
  Level level{};
  std::vector<Inner> items;
  std::optional<std::int64_t> days;
  std::uint64_t extra_count = 7;
};
// Outer mixes required, optional and defaulted fields, including a u8, an enum read by name, a
// date and nested records.
template <class V>
void visit_json_fields(V& v, Outer& r) {
  // The order of these calls is the order of values in the array form; the array may stop after
  // the last required field.
  v.required("id", r.id);
  v.optional("date", r.date);
  v.defaulted("identity", r.identity);
  v.defaulted("codes", r.codes);
  v.required("months", r.months);
  v.required("level", r.level);
  v.required("items", r.items);
  v.optional("days", r.days);
  v.defaulted("extraCount", r.extra_count);
}

TEST(JsonStream, ReadsObjectAndArrayForms) {
  // White space around the record is accepted. The unknown key "x" appears twice, once holding a
  // nested value, and both times it is skipped.
  auto full = read_stream_document<Outer>(
      R"( {"x":{"deep":[1,{"y":null}]},"id":"a\u3042\ud83d\udc8a","date":"2024-02-29","identity":"k","codes":["1","2"],)"
      R"("months":255,"level":"low","items":[{"a":3,"n":4},[0.5,5]],"days":-3,"extraCount":9,"x":1}
 )");
  ASSERT_TRUE(full.has_value()) << full.error().message;
  EXPECT_EQ(full->id, "aあ\U0001F48A");
  EXPECT_EQ(full->date, std::chrono::year_month_day{std::chrono::year{2024} / 2 / 29});
  EXPECT_EQ(full->codes.size(), 2u);
  EXPECT_EQ(full->level, Level::low);
  ASSERT_EQ(full->items.size(), 2u);
  EXPECT_EQ(full->items[0].a, 3.0);
  EXPECT_EQ(full->items[1].n, 5u);
  EXPECT_EQ(full->days, -3);
  EXPECT_EQ(full->extra_count, 9u);

  // Leaving out the optional and defaulted fields keeps each one's starting value, such as
  // extra_count's 7.
  auto defaults = read_stream_document<Outer>(R"({"id":"a","months":1,"level":"high","items":[]})");
  ASSERT_TRUE(defaults.has_value()) << defaults.error().message;
  EXPECT_FALSE(defaults->date.has_value());
  EXPECT_EQ(defaults->identity, "");
  EXPECT_TRUE(defaults->codes.empty());
  EXPECT_EQ(defaults->extra_count, 7u);

  // With the fields in visit order, "a" is id, null is date, "i" is identity, [] is codes, 3 is
  // months, "high" is level and [] is items; days and extraCount are left out.
  auto short_array = read_stream_document<Outer>(R"(["a",null,"i",[],3,"high",[]])");
  ASSERT_TRUE(short_array.has_value()) << short_array.error().message;
  EXPECT_EQ(short_array->months, 3);
}

TEST(JsonStream, RefusesWhatTheStoredFormsDoNotAllow) {
  struct Case {
    const char* label;
    std::string text;
    const char* reason;
  };
  const std::string tail = R"("months":1,"level":"high","items":[])";
  // The count cases show that an integer field refuses 3.0, 3e0 and -1 even where the value is
  // whole, and a u8 field refuses 256, one past its top. Keys and enum names match only in their
  // exact case.
  const Case cases[] = {
      {"missing required", R"({"months":1,"level":"high","items":[]})", "missing field `id`"},
      {"repeated key, equal values", R"({"id":"a","id":"a",)" + tail + "}", "duplicate field `id`"},
      {"defaulted key null", R"({"id":"a","identity":null,)" + tail + "}", "expected a string"},
      {"impossible date", R"({"id":"a","date":"2024-02-30",)" + tail + "}", "invalid date"},
      {"count written 3.0", R"({"id":"a","extraCount":3.0,)" + tail + "}", "expected u64"},
      {"count written 3e0", R"({"id":"a","extraCount":3e0,)" + tail + "}", "expected u64"},
      {"negative count", R"({"id":"a","extraCount":-1,)" + tail + "}", "expected u64"},
      {"small count 256", R"({"id":"a","months":256,"level":"high","items":[]})", "expected u8"},
      {"unknown enum name", R"({"id":"a","months":1,"level":"High","items":[]})", "unknown variant `High`"},
      {"other capitals are unknown keys", R"({"ID":"a",)" + tail + "}", "missing field `id`"},
      {"nested failure", R"({"id":"a","months":1,"level":"high","items":[{"a":1}]})", "missing field `n`"},
      {"malformed unknown value", R"({"id":"a","junk":[1,},)" + tail + "}", ""},
      {"trailing text", R"({"id":"a",)" + tail + "} x", "trailing characters"},
      {"byte-order mark", "\xEF\xBB\xBF{\"id\":\"a\"," + tail + "}", "byte-order mark"},
      {"array too short", R"(["a",null,"i",[],3])", "missing field `level`"},
      {"array too long", R"(["a",null,"i",[],3,"high",[],null,1,2])", "invalid length"},
      {"lone surrogate", R"({"id":"\udc8a",)" + tail + "}", "surrogate"},
      {"raw control character", "{\"id\":\"a\tb\"," + tail + "}", "control character"},
      {"not a record", "3", "expected a record"},
  };
  for (const auto& c : cases) {
    auto r = read_stream_document<Outer>(c.text);
    ASSERT_FALSE(r.has_value()) << c.label;
    // The empty reason for the malformed unknown value matches any message, so that case checks
    // only that reading fails.
    EXPECT_NE(r.error().message.find(c.reason), std::string::npos) << c.label << ": " << r.error().message;
    // Every refusal carries a position.
    EXPECT_NE(r.error().message.find(" at line "), std::string::npos) << c.label;
  }
  // An unknown key may repeat.
  EXPECT_TRUE(read_stream_document<Outer>(R"({"u":1,"u":2,"id":"a",)" + tail + "}").has_value());
}

// A stored file is refused in the same words as an argument: a long value
// is quoted by its beginning, and text that is no JSON says so. The
// documents parsed whole (by the JSON library) quote as briefly.
TEST(JsonStream, RefusalsQuoteTheBeginningAndSayWhatTheTextIs) {
  const std::string digits(1000000, '1');
  const std::string sixty(60, '1');
  const std::string tail = R"("months":1,"level":"high","items":[])";
  struct Case {
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      {R"({"id":"a","unknown":)" + digits + "," + tail + "}",
       "number overflow parsing `" + sixty + "…` at line 1 column 1000021"},
      {R"({"id":"a","unknown":[-)" + digits + "]," + tail + "}",
       "number overflow parsing `-" + sixty.substr(1) + "…` at line 1 column 1000023"},
      {R"({"id":"a","date":")" + digits + R"(",)" + tail + "}", "invalid date `" + sixty + "…` at line 1 column "},
      {R"({"id":x,)" + tail + "}", "expected value at line 1 column 7"},
      {R"({"id":"a","months":ffff,"level":"high","items":[]})", "expected value at line 1 column 20"},
      {R"({"id":"a","identity":tru,)" + tail + "}", "expected value at line 1 column 22"},
      {R"({"id":"a","codes":nope,)" + tail + "}", "expected value at line 1 column 19"},
      {"x", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    // These cases read under kDocumentRules, the rules the refusals are meant to share with
    // arguments.
    auto read = read_stream_document<Outer>(c.text, kDocumentRules);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message.starts_with(c.reason)) << read.error().message.substr(0, 200);
    // The message stays under 200 bytes although the input runs past a million.
    EXPECT_LT(read.error().message.size(), 200u);
  }
  // parse_json must keep its messages short as well, for a million-digit number in an exponent or
  // mantissa and for a control byte after a million-byte string.
  for (const std::string& text : {"[" + digits + "e9]", "[-1e" + digits + "]", "\"" + digits + "\x01\"",
                                  "{\"a\":\"" + digits + "\x01\"}"}) {
    SCOPED_TRACE(text.substr(0, 20));
    auto parsed = parse_json(text);
    ASSERT_FALSE(parsed);
    EXPECT_LT(parsed.error().message.size(), 300u) << parsed.error().message.substr(0, 300);
  }
}

// A record with more fields than a reading keeps in place: every field is
// reached, met or not, in either form and in any order.
struct Wide {
  // Sixty-nine required counts plus one optional note make seventy fields.
  std::array<std::uint32_t, 69> counts{};
  std::optional<std::string> note;
};
// The names are built once and kept for the program's life, so the names handed to the reader stay
// valid however it holds them.
const std::array<std::string, 70>& wide_names() {
  static const std::array<std::string, 70> names = [] {
    std::array<std::string, 70> n;
    for (std::size_t i = 0; i < n.size(); ++i) n[i] = "f" + std::to_string(i);
    return n;
  }();
  return names;
}
template <class V>
void visit_json_fields(V& v, Wide& r) {
  // f0 to f68 are required and f69 is optional, so the array form takes sixty-nine or seventy
  // values.
  for (std::size_t i = 0; i < r.counts.size(); ++i) v.required(wide_names()[i], r.counts[i]);
  v.optional(wide_names()[69], r.note);
}

TEST(JsonStream, ReadsRecordsWithManyFields) {
  std::string object = "{";
  std::string array = "[";
  // Keys are written from f68 down to f0, each worth i*3, so each is met in the opposite order to
  // its visit; every member keeps a trailing comma for the next step to continue or replace.
  for (std::size_t i = 69; i-- > 0;) {  // the keys backwards
    object += "\"f" + std::to_string(i) + "\":" + std::to_string(i * 3) + ",";
  }
  for (std::size_t i = 0; i < 69; ++i) array += std::to_string(i * 3) + ",";
  const std::string with_note = object + R"("f69":"n"})";
  const std::string without_note = object.substr(0, object.size() - 1) + "}";
  // The four texts: the object with and without the note, and the array with a trailing "n" or
  // with its last comma dropped so it ends after the sixty-ninth count.
  for (const std::string& text : {with_note, without_note, array + R"("n"])", array.substr(0, array.size() - 1) + "]"}) {
    Wide wide;
    // The note starts as "old", so the texts without it show that a missing optional field is
    // reset to empty rather than kept.
    wide.note = "old";
    JsonCursor c(text);
    ASSERT_TRUE(read_stream_value(c, wide) && c.at_end()) << text << ": " << c.error();
    for (std::size_t i = 0; i < 69; ++i) EXPECT_EQ(wide.counts[i], i * 3) << i;
    EXPECT_EQ(wide.note, text.find("\"n\"") != std::string::npos ? std::optional<std::string>("n") : std::nullopt);
  }
  // A repeated key is refused whether it sits among the first sixty-nine fields or is the last,
  // optional one.
  const std::pair<std::string, const char*> refused[] = {
      {object + R"("f69":"n","f68":1})", "duplicate field `f68`"},
      {object + R"("f69":"n","f69":"m"})", "duplicate field `f69`"},
      {"{" + object.substr(object.find(",") + 1, object.size() - object.find(",") - 2) + "}", "missing field `f68`"},
      {array + R"("n",1])", "invalid length"},
  };
  for (const auto& [text, reason] : refused) {
    // Each refusal is checked only for its reason within the message.
    const auto read = read_stream_document<Wide>(text);
    ASSERT_FALSE(read) << text;
    EXPECT_NE(read.error().message.find(reason), std::string::npos) << read.error().message;
  }
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

TEST(JsonStream, DatesWriteAndByteOrderMarksAreRefusedEverywhere) {
  // A date is written as a quoted year-month-day text, with the month and day padded to two
  // digits.
  EXPECT_EQ(to_json_text(std::chrono::year_month_day{std::chrono::year{2026} / 1 / 5}).value(), "\"2026-01-05\"");
  // Like the streaming reader, the whole-document parser refuses a byte-order mark before an empty
  // object.
  EXPECT_FALSE(parse_json("\xEF\xBB\xBF{}").has_value());
}

}  // namespace
}  // namespace tavrel
