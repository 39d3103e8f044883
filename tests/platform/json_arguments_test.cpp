/*
 * Holds parse_command_arguments to parse_json: the same texts accepted and refused, and the same
 * values once lists of bytes are written out as numbers. Lists of whole numbers from 0 to 255 are
 * held as binary yet still read as lists of any integer type. Refusals name where the text stops
 * being JSON, and a long number is quoted only by its first characters. The save command's
 * pdfBytes shows how a wrong byte refuses the whole call with the dispatcher's reason, and how
 * every byte value otherwise arrives as sent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/json_arguments.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

// The document with every byte list written out as its numbers, as
// parse_json holds it.
Json expanded(const Json& value) {
  // Recursing through arrays and object members reaches byte lists at any depth, such as the [4,5]
  // in {"g":[{"k":[4,5]},6]}; scalars are returned unchanged.
  if (value.is_binary()) return Json(Json::array_t(value.get_binary().begin(), value.get_binary().end()));
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(expanded(element));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, element] : value.items()) out[key] = expanded(element);
    return out;
  }
  return value;
}

TEST(CommandArguments, ReadAsParseJsonReads) {
  // The texts probe where a list stops being bytes (256, -1, 1.5, 1e2, null, nested lists) and the
  // integer edges: 18446744073709551615 is the largest u64 and -9223372036854775808 the smallest
  // i64, each followed by the value one beyond it.
  const std::string_view texts[] = {
      R"({"request":{"outputDir":"/tmp","pdfBytes":[37,80,68,70],"weeklyCockpitRunId":null}})",
      R"({"a":[],"b":[[]],"c":[0],"d":[255,0,"x"],"e":["x",1],"f":[1,[2,3]],"g":[{"k":[4,5]},6]})",
      R"([1,256,2])",
      R"([1,-1,2])",
      R"([1,1.5,2])",
      R"([1,1e2,2])",
      R"([7,null,true,false])",
      R"({"n":[0,-0,18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809]})",
      R"({"f":[0.1,1E2,-2.5e-3,1e-400,-1e-400,1.7976931348623157e308]})",
      R"({"s":"薬\n\u00e9\ud83d\ude00\"\\\/","t":{"":{"x":{}}}})",
      " \t\r\n{ \"a\" : [ 1 , 2 ] } \n",
      "null",
      "42",
      R"("text")",
      // Refused alike.
      "",
      "\xEF\xBB\xBF{}",
      R"({"a":1,"a":2})",
      R"({"a":{"b":1,"b":1}})",
      R"([{"a":1,"a":1}])",
      R"({"a":1} x)",
      R"([1,2,])",
      R"([01])",
      R"([1,2)",
      R"({"a":1e400})",
      R"([1,-1e400])",
      R"(["\ud800"])",
      "[\"\xC3\"]",
      "[\"a\x01\"]",
      R"([tru])",
      R"([nul])",
      R"({a:1})",
      // The JSON library takes a NUL byte for the end of the text.
      std::string_view("true\0\xFFK", 7),
      std::string_view("{\"a\":1}\0{", 9),
      std::string_view("[1,\0]", 5),
      std::string_view("\0", 1),
  };
  for (const std::string_view text : texts) {
    auto expected = parse_json(text);
    auto read = parse_command_arguments(text);
    // On a mismatch the message shows the text and, when parse_command_arguments refused it, its
    // reason.
    ASSERT_EQ(read.has_value(), expected.has_value()) << text << ": " << (read ? "" : read.error().message);
    // Refusal by both readers counts as agreement; only texts both accept go on to have their
    // values compared.
    if (!expected) continue;
    const Json& got = *read;
    EXPECT_EQ(expanded(got), *expected) << text;
    // The kinds of numbers too (1 and 1.0 compare equal as values).
    EXPECT_EQ(expanded(got).dump(), expected->dump()) << text;
  }
}

TEST(CommandArguments, ListsOfBytesAreHeldAsBytes) {
  std::string text = R"({"pdfBytes":[)";
  std::vector<std::uint8_t> bytes;
  // Since 131 is odd, (i * 131) % 256 runs through all 256 values in a scrambled order: i = 0
  // gives 0, i = 1 gives 131, and i = 2 gives 262 % 256 = 6.
  for (int i = 0; i < 300000; ++i) {
    bytes.push_back(static_cast<std::uint8_t>((i * 131) % 256));
    text += (i ? "," : "") + std::to_string(bytes.back());
  }
  // "empty" must stay an array, "nested" is an array whose inner lists become bytes, and "words"
  // stays an array because it holds text.
  text += R"(],"empty":[],"nested":[[1,2],[3]],"words":["a"]})";
  auto read = parse_command_arguments(text);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_TRUE((*read)["pdfBytes"].is_binary());
  // As the plain list of bytes it is: clang finds the byte container's own
  // == and the list's equally good.
  auto bytes_of = [](const Json& value) -> const std::vector<std::uint8_t>& { return value.get_binary(); };
  EXPECT_EQ(bytes_of((*read)["pdfBytes"]), bytes);
  EXPECT_TRUE((*read)["empty"].is_array());
  EXPECT_TRUE((*read)["nested"].is_array());
  EXPECT_EQ(bytes_of((*read)["nested"][0]), std::vector<std::uint8_t>({1, 2}));
  EXPECT_TRUE((*read)["words"].is_array());

  // Read wherever whole numbers are listed, with the messages of a list of numbers elsewhere.
  const Json small = parse_command_arguments("[1,2,200]").value();
  std::vector<int> ints;
  // A list held as bytes still reads into a vector of int, element by element.
  EXPECT_TRUE(read_value(small, ints).has_value());
  EXPECT_EQ(ints, std::vector<int>({1, 2, 200}));
  std::vector<std::int8_t> narrow;
  // 200 is above the i8 maximum of 127, so the message quotes that element and the target type.
  EXPECT_EQ(read_value(small, narrow).error().message, "invalid value: integer `200`, expected i8");
  std::vector<std::string> texts;
  // A byte list read as strings fails on its first element, 1.
  EXPECT_EQ(read_value(small, texts).error().message, "invalid type: integer `1`, expected a string");
  std::string one;
  // Read as a single string, the whole list is refused as a sequence.
  EXPECT_EQ(read_value(small, one).error().message, "invalid type: a sequence, expected a string");
}

// Text that is no JSON value says so where it stands, whatever kind of
// value its first letter might begin; a number too large for a double is
// quoted by its beginning only, as every other refused value is.
TEST(CommandArguments, RefusalsSayWhatTheTextIs) {
  // A million-digit integer overflows a double, and the message quotes only its first 60
  // characters followed by "…": with a leading "-" that is "-" and 59 ones, and with "1e" it is
  // "1e" and 58 ones.
  const std::string digits(1000000, '1');
  const std::string sixty(60, '1');
  struct Case {
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      {"x", "expected value at line 1 column 1"},
      {"ffff", "expected value at line 1 column 1"},
      {"tru", "expected value at line 1 column 1"},
      {"nul", "expected value at line 1 column 1"},
      {"", "expected value at line 1 column 1"},
      {" \n x", "expected value at line 2 column 2"},
      {R"({"request":x})", "expected value at line 1 column 12"},
      {R"({"a":[1,2,fals]})", "expected value at line 1 column 11"},
      {R"(["a",?])", "expected value at line 1 column 6"},
      {"-x", "invalid number at line 1 column 1"},
      {digits, "number overflow parsing `" + sixty + "…` at line 1 column 1000001"},
      {"-" + digits, "number overflow parsing `-" + sixty.substr(1) + "…` at line 1 column 1000002"},
      {"1e" + digits, "number overflow parsing `1e" + sixty.substr(2) + "…` at line 1 column 1000003"},
      {"1e400", "number overflow parsing `1e400` at line 1 column 6"},
      {"[" + digits + "]", "number overflow parsing `" + sixty + "…` at line 1 column 1000002"},
      {"[1,2," + digits + "]", "number overflow parsing `" + sixty + "…` at line 1 column 1000006"},
      {R"({"a":[{"b":)" + digits + "}]}", "number overflow parsing `" + sixty + "…` at line 1 column 1000012"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    auto read = parse_command_arguments(c.text);
    ASSERT_FALSE(read);
    // None of these syntax errors counts as a refusal for command_arguments_refused, whatever the
    // message says.
    EXPECT_FALSE(command_arguments_refused(read.error()));
    EXPECT_EQ(read.error().message, c.reason);
  }
}

class PdfBytesArgument : public testing::DataDirTest {};

// The save command's pdfBytes as the window sends them: each wrong element
// refuses the call before anything is written, with the dispatcher's reason.
TEST_F(PdfBytesArgument, EveryWrongByteIsRefused) {
  const auto out = root() / "out";
  std::filesystem::create_directories(out);
  // dump writes the folder as a quoted and escaped JSON string so it can be spliced into the
  // request text.
  const std::string folder = Json(out.string()).dump();
  auto save = [&](const std::string& bytes) {
    return call("save_order_recommendation_pdf",
                R"({"request":{"outputDir":)" + folder + R"(,"pdfBytes":)" + bytes + "}}");
  };
  struct Case {
    const char* label;
    const char* bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"a value above 255", "[37,80,68,70,256]", "invalid value: integer `256`, expected u8"},
      {"a negative value", "[37,80,68,70,-1]", "invalid value: integer `-1`, expected u8"},
      {"a fraction", "[37,80,68,70,1.5]", "invalid type: floating point `1.5`, expected u8"},
      {"a whole number written as a fraction", "[37,80,68,70,1.0]", "invalid type: floating point `1.0`, expected u8"},
      {"an exponent", "[37,80,68,70,1e2]", "invalid type: floating point `100.0`, expected u8"},
      {"a number too long for any integer", "[37,80,68,70,184467440737095516160]",
       "invalid type: floating point `1.844674407370955e+20`, expected u8"},
      {"a text", R"([37,80,68,70,"7"])", "invalid type: string \"7\", expected u8"},
      {"null", "[37,80,68,70,null]", "invalid type: null, expected u8"},
      {"a nested list", "[37,80,68,70,[7]]", "invalid type: a sequence, expected u8"},
      {"a text for the list", R"("%PDF")", "invalid type: string \"%PDF\", expected a sequence"},
  };
  for (const Case& c : cases) {
    auto answer = save(c.bytes);
    EXPECT_FALSE(answer.ok) << c.label;
    EXPECT_EQ(answer.json, Json("invalid args `request` for command `save_order_recommendation_pdf`: " +
                                std::string(c.reason))
                               .dump())
        << c.label;
  }
  // The folder still being empty shows each refusal came before any file was written.
  EXPECT_TRUE(std::filesystem::is_empty(out));

  // Every byte value arrives as it was sent.
  std::string all = "[37,80,68,70";
  std::string expected = "%PDF";
  for (int b = 0; b < 256; ++b) {
    all += "," + std::to_string(b);
    expected += static_cast<char>(b);
  }
  auto answer = save(all + "]");
  ASSERT_TRUE(answer.ok) << answer.json;
  const Json result = parse_json(answer.json).value();
  EXPECT_EQ(result["byteCount"], 260);
  // The file read back must match byte for byte, including 0 and the values above 127 stored
  // through the char cast.
  EXPECT_EQ(read_file(result["outputPdfPath"].get<std::string>()).value(), expected);
}

}  // namespace
}  // namespace tavrel
