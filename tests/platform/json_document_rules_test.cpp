// The streaming reader under kDocumentRules must accept and refuse exactly
// what the reading through a document tree (parse_json + ObjectReader) does,
// shown here on the package master, whose stored file is read both ways.
#include <gtest/gtest.h>

#include "package_master/hot_code_master.hpp"
#include "platform/json_stream.hpp"

namespace tavrel {
namespace {

// Each search resumes after the inserted text, so a replacement that itself contains from is never
// rescanned.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The ENTRY_EXTRA, WARNING_EXTRA and MASTER_EXTRA placeholders sit just before a closing brace, so
// an extra such as ,"x":1 adds a member to that object; ENTRIES, WARNINGS and COUNT are filled in
// by master_text.
const std::string kEntry =
    R"({"hot13":"1234567890123","hot7":"1234567","companyCode":"01","dispensingCode":"02",)"
    R"("distributionCode":"03","janCode":"4987","drugPriceCode":"2171","individualDrugCode":"2171014F1",)"
    R"("receiptCodes":["620000001"],"announcedName":"a","brandName":"b","receiptDrugName":"c",)"
    R"("standardUnit":"錠","packageForm":"PTP","packageUnitQuantity":"10","packageUnitUnit":"錠",)"
    R"("packageTotalQuantity":"100","packageTotalUnit":"錠","category":"内","manufacturer":"m",)"
    R"("seller":"s","updateCategory":"1","updatedOn":"20240401","salesPackageUnitCode":""ENTRY_EXTRA})";
const std::string kWarning = R"({"code":"FILE_SKIPPED","message":"m"WARNING_EXTRA})";
const std::string kMaster =
    R"({"importedAt":"2024-04-01T00:00:00Z","sourceFileBasename":"h.txt","sourceFileHash":"ab",)"
    R"("encoding":"SHIFT_JIS","entryCount":COUNT,"salesPackageUnitCodeCount":0,"appVersion":"1.0",)"
    R"("entries":[ENTRIES],"warnings":[WARNINGS]MASTER_EXTRA})";

// The master with text added at the end of its entry, its warning and
// itself, and its entry count.
std::string master_text(std::string_view entry_extra = "", std::string_view warning_extra = "",
                        std::string_view master_extra = "", std::string_view count = "1") {
  // The entry and the warning get their extras before they are put into the master, then the
  // master gets its own extra and finally the count, each placeholder taking one replacement.
  std::string text = replace_all(kMaster, "ENTRIES", replace_all(kEntry, "ENTRY_EXTRA", entry_extra));
  text = replace_all(text, "WARNINGS", replace_all(kWarning, "WARNING_EXTRA", warning_extra));
  text = replace_all(text, "MASTER_EXTRA", master_extra);
  return replace_all(text, "COUNT", count);
}

// accepted is the outcome expected from both readers, the document reading and the stream reading
// under kDocumentRules.
struct RuleCase {
  std::string name;
  std::string text;
  bool accepted;
};

std::vector<RuleCase> rule_cases() {
  // 300 nested arrays inside an unknown value must be accepted, so nesting at that depth is no
  // cause for refusal.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  // A 1 followed by 400 zeros is about 1e400, far beyond the largest double, so it is refused;
  // with 300 zeros, about 1e300, it fits and is accepted. The fraction with 400 zeros falls below
  // the smallest double and is accepted, as 1e-400 is.
  const std::string zeros(400, '0');
  std::vector<RuleCase> cases = {
      {"plain", master_text(), true},
      {"unknown keys", master_text(R"(,"x":1)", R"(,"y":{"z":[1,null]})", R"(,"w":"v")"), true},
      {"known key twice", master_text(R"(,"hot7":"1")", "", ""), false},
      {"known key twice through an escape", master_text(R"(,"\u0068ot7":"1")", "", ""), false},
      {"unknown key twice at the top", master_text("", "", R"(,"x":1,"x":1)"), false},
      {"unknown key twice in an entry", master_text(R"(,"x":1,"x":2)", "", ""), false},
      {"unknown key twice in a warning", master_text("", R"(,"x":1,"x":2)", ""), false},
      {"key twice inside an unknown value", master_text("", "", R"(,"x":{"a":1,"b":{"c":1,"c":2}})"), false},
      {"key twice in an object inside an array", master_text("", "", R"(,"x":[{"a":1,"a":1}])"), false},
      {"one key in sibling objects", master_text("", "", R"(,"x":[{"a":1},{"a":2}],"y":{"a":{"a":1}})"), true},
      {"deep nesting in an unknown value", master_text("", "", ",\"x\":" + deep), true},
      {"number beyond a double in an unknown value", master_text("", "", R"(,"x":1e400)"), false},
      {"long integer beyond a double", master_text("", "", ",\"x\":1" + zeros), false},
      {"long integer within a double", master_text("", "", ",\"x\":1" + zeros.substr(0, 300)), true},
      {"number below a double", master_text("", "", R"(,"x":[1e-400,-2E-999])"), true},
      {"long fraction below a double", master_text("", "", ",\"x\":0." + zeros + "1"), true},
      {"count as the largest u64", master_text("", "", "", "18446744073709551615"), true},
      {"count beyond u64", master_text("", "", "", "18446744073709551616"), false},
      {"count negative", master_text("", "", "", "-1"), false},
      {"count minus zero", master_text("", "", "", "-0"), false},
      {"count with a fraction", master_text("", "", "", "1.0"), false},
      {"count with an exponent", master_text("", "", "", "1e2"), false},
      {"count as text", master_text("", "", "", R"("1")"), false},
      {"count null", master_text("", "", "", "null"), false},
      {"count with a leading zero", master_text("", "", "", "01"), false},
      {"optional fields null", master_text("", R"(,"targetName":null,"fileName":null,"count":null)", ""), true},
      {"optional fields given", master_text("", R"(,"targetName":"t","fileName":"f","count":3)", ""), true},
      {"optional count negative", master_text("", R"(,"count":-3)", ""), false},
      {"optional name not text", master_text("", R"(,"fileName":5)", ""), false},
      {"optional field twice", master_text("", R"(,"count":null,"count":null)", ""), false},
      {"unknown warning code", replace_all(master_text(), "FILE_SKIPPED", "FILE_SKIP"), false},
      {"warning code not text", replace_all(master_text(), R"("FILE_SKIPPED")", "7"), false},
      {"required field missing", replace_all(master_text(), R"("hot7":"1234567",)", ""), false},
      {"required text null", replace_all(master_text(), R"("hot7":"1234567")", R"("hot7":null)"), false},
      {"list null", replace_all(master_text(), R"(["620000001"])", "null"), false},
      {"list holding null", replace_all(master_text(), R"(["620000001"])", "[null]"), false},
      {"list as text", replace_all(master_text(), R"(["620000001"])", R"("620000001")"), false},
      {"empty lists", replace_all(replace_all(master_text(), "[" + replace_all(kWarning, "WARNING_EXTRA", "") + "]", "[]"), R"(["620000001"])", "[]"),
       true},
      {"entry as an array", replace_all(master_text(), replace_all(kEntry, "ENTRY_EXTRA", ""),
                                        R"(["1","2","3","4","5","6","7","8",[],"a","b","c","d","e","f","g","h",)"
                                        R"("i","j","k","l","m","n","o"])"),
       false},
      {"master as an array", R"(["t","b","h","e",0,0,"v",[],[]])", false},
      {"master null", "null", false},
      {"empty text", "", false},
      {"byte-order mark", "\xEF\xBB\xBF" + master_text(), false},
      {"trailing white space", master_text() + " \n\t\r\n", true},
      {"trailing text", master_text() + " {}", false},
      {"form feed as white space", "\f" + master_text(), false},
      {"raw control character in text", replace_all(master_text(), R"("m")", "\"a\x01\""), false},
      {"invalid UTF-8", replace_all(master_text(), R"("m")", "\"\xC3\""), false},
      {"overlong UTF-8", master_text("", "", ",\"x\":\"\xC0\xAF\""), false},
      {"surrogate in UTF-8", master_text("", "", ",\"x\":\"\xED\xA0\x80\""), false},
      {"lone surrogate escape", master_text("", "", R"(,"x":"\ud800")"), false},
      {"surrogate pair escape", master_text("", "", R"(,"x":"\ud83d\ude00")"), true},
      {"escaped NUL", master_text("", "", R"(,"x":"\u0000")"), true},
      {"trailing comma", master_text("", "", R"(,"x":[1,])"), false},
      {"single quotes", master_text("", "", R"(,"x":'a')"), false},
      {"bare word", master_text("", "", R"(,"x":nul)"), false},
      {"comment", master_text("", "", R"(,"x":1 /* c */)"), false},
  };
  return cases;
}

TEST(JsonDocumentRules, StreamReadingAcceptsAndRefusesAsTheDocumentReading) {
  for (const RuleCase& c : rule_cases()) {
    // Both readings take the same text; the document reading builds a tree first and then reads
    // the master from it.
    auto document = read_json_text<HotCodeMaster>(c.text);
    auto streamed = read_stream_document<HotCodeMaster>(c.text, kDocumentRules);
    EXPECT_EQ(document.has_value(), c.accepted) << c.name << (document ? "" : ": " + document.error().message);
    EXPECT_EQ(streamed.has_value(), c.accepted) << c.name << (streamed ? "" : ": " + streamed.error().message);
    // When both accept, they must produce equal masters.
    if (document && streamed) {
      EXPECT_EQ(*document, *streamed) << c.name;
    }
    // For a duplicate-field refusal the stream reader's message must be the document reader's
    // message followed by " at line ", since the stream reader adds where it stopped.
    if (!document && document.error().message.starts_with("duplicate field") && !streamed) {
      // The stream reader adds where it stopped.
      EXPECT_TRUE(streamed.error().message.starts_with(document.error().message + " at line ")) << c.name << ": " << streamed.error().message;
    }
  }
}

TEST(JsonDocumentRules, DefaultStreamRulesStayAsTheyWere) {
  // Unknown keys may repeat and records may be arrays unless a reading asks
  // for the document's rules.
  const std::string text = master_text("", R"(,"x":1,"x":2)", R"(,"y":{"a":1,"a":2})");
  // Under default stream rules a repeated unknown key in a warning or at the top is accepted;
  // kDocumentRules refuses the same text.
  EXPECT_TRUE(read_stream_document<HotCodeMaster>(text).has_value());
  EXPECT_FALSE(read_stream_document<HotCodeMaster>(text, kDocumentRules).has_value());
  const std::string array_form = R"(["t","b","h","e",0,0,"v",[],[]])";
  // The nine-element array form of the master is read under default rules, while kDocumentRules
  // refuse it in the cases above.
  EXPECT_TRUE(read_stream_document<HotCodeMaster>(array_form).has_value());
}

}  // namespace
}  // namespace tavrel
