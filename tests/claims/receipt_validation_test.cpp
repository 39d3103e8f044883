/*
 * Tests receipt file validation. A list of .cyo paths and a source kind go in. Out comes a report
 * for each file, covering its encoding, line count, record-type counts, warnings and errors, plus
 * totals and flat warning and error lists. The tests go through the `validate_receipt_files`
 * command, except where `validate_receipt_path` is called directly to check one report's errors.
 */
#include <gtest/gtest.h>

#include "claims/claims_test_support.hpp"
#include "claims/validation.hpp"

namespace tavrel {
namespace {

using testing::DataDirTest;
using testing::ScratchDir;

class ValidateReceiptFiles : public DataDirTest {};

// `kind` is inserted as raw JSON, not quoted. This lets tests pass a string, an object form such
// as {"kokuho":null}, or values that must be refused.
std::string payload(const std::vector<std::string>& paths, std::string_view kind = "\"auto\"") {
  Json list = Json::array();
  for (const auto& p : paths) list.push_back(p);
  return "{\"filePaths\":" + list.dump() + ",\"sourceKind\":" + std::string(kind) + "}";
}

TEST_F(ValidateReceiptFiles, EmptyListEchoesTheSourceKind) {
  auto answer = call("validate_receipt_files", payload({}, "\"shaho\""));
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json,
            R"({"sourceKind":"shaho","totalFiles":0,"processableFiles":0,"warningFiles":0,"blockedFiles":0,)"
            R"("totalLineCount":0,"files":[],"warnings":[],"errors":[]})");
}

TEST_F(ValidateReceiptFiles, ReportsEachFileAndTheTotals) {
  ScratchDir dir;
  // Six lines are counted: RE, the blank line, two ZZ, two IY. The trailing \x1A adds no line, and
  // the blank line is no record type.
  const std::string odd = dir.write("odd.cyo", "RE,1,4112,202404\r\n\r\nZZ,1\r\nZZ,2\r\nIY,1,620000001\r\nIY,1,,1\r\n\x1A");
  // The RE line's last field is not UTF-8, and the file is reported as cp932.
  const std::string sjis = dir.write("sjis.cyo", "YK,1,13,4,1\r\nRE,1,4112,202404,\x8E\x52\x93\x63\r\n");
  const std::string bom = dir.write("bom.cyo", "\xEF\xBB\xBFYK,1,13,4,1\n");
  const std::string missing = (dir.path() / "missing.cyo").string();
  const std::string wrong = dir.write("list.txt", "YK");

  // odd.cyo is passed twice and gets two reports. Processable: both odd copies, sjis and bom (4).
  // Blocked: missing and the .txt file (2). Warning files: only the two odd copies. The blocked
  // files add no lines to the total.
  auto answer = call("validate_receipt_files", payload({odd, sjis, bom, missing, wrong, odd}, R"({"kokuho":null})"));
  ASSERT_TRUE(answer.ok) << answer.json;
  auto doc = parse_json(answer.json).value();
  EXPECT_EQ(doc["sourceKind"], "kokuho");
  EXPECT_EQ(doc["totalFiles"], 6);
  EXPECT_EQ(doc["processableFiles"], 4);
  EXPECT_EQ(doc["warningFiles"], 2);
  EXPECT_EQ(doc["blockedFiles"], 2);
  EXPECT_EQ(doc["totalLineCount"], 6 + 2 + 1 + 6);

  const Json& files = doc["files"];
  ASSERT_EQ(files.size(), 6u);
  // Unlisted types and a blank line warn; a short IY record and an empty code do not.
  EXPECT_EQ(files[0].dump(),
            R"({"fileName":"odd.cyo","encoding":"utf-8","lineCount":6,"processable":true,"warningCount":2,)"
            R"("errorCount":0,"recordTypeCounts":{"IY":2,"RE":1,"ZZ":2},"warnings":[)"
            R"({"code":"UNKNOWN_RECORD_TYPE","message":"未対応のレコード種別があります。対象レコードはそのまま出力しません。","fileName":"odd.cyo","count":1},)"
            R"({"code":"UNSUPPORTED_LINE_FORMAT","message":"CSV行として解析できない行があります。対象行は出力しません。","fileName":"odd.cyo","count":1}],)"
            R"("errors":[]})");
  EXPECT_EQ(files[1]["encoding"], "cp932");
  EXPECT_EQ(files[1]["warningCount"], 0);
  EXPECT_EQ(files[2]["encoding"], "utf-8-bom");
  EXPECT_EQ(files[3].dump(),
            R"({"fileName":"missing.cyo","encoding":null,"lineCount":0,"processable":false,"warningCount":0,)"
            R"("errorCount":1,"recordTypeCounts":{},"warnings":[],"errors":[)"
            R"({"code":"FILE_NOT_FOUND","message":"ファイルが見つかりません。","fileName":"missing.cyo"}]})");
  EXPECT_EQ(files[4]["errors"][0]["code"], "INVALID_EXTENSION");
  EXPECT_EQ(files[4]["errors"][0]["message"], ".cyoファイルのみ選択できます。");

  // The flat lists repeat the reports' entries in file order.
  ASSERT_EQ(doc["warnings"].size(), 4u);
  EXPECT_EQ(doc["warnings"][0], files[0]["warnings"][0]);
  EXPECT_EQ(doc["warnings"][3], files[5]["warnings"][1]);
  ASSERT_EQ(doc["errors"].size(), 2u);
  EXPECT_EQ(doc["errors"][0], files[3]["errors"][0]);
  EXPECT_EQ(doc["errors"][1], files[4]["errors"][0]);
}

TEST_F(ValidateReceiptFiles, UnreadableAndUndecidableFiles) {
  ScratchDir dir;
  // A folder with a .cyo name passes the extension check but fails reading. The error carries only
  // the file name.
  std::filesystem::create_directories(dir.path() / "folder.cyo");
  const std::string broken = dir.write("broken.cyo", "IY,1,\x82\n");
  auto report = validate_receipt_path((dir.path() / "folder.cyo").string());
  ASSERT_EQ(report.errors.size(), 1u);
  EXPECT_EQ(report.errors[0], (Error{ErrorCode::read_failed, "ファイルを読み取れませんでした。", "folder.cyo"}));
  report = validate_receipt_path(broken);
  EXPECT_FALSE(report.processable);
  EXPECT_FALSE(report.encoding.has_value());
  // When no encoding can be decided, the report has no encoding and is not processable.
  EXPECT_EQ(report.errors.at(0),
            (Error{ErrorCode::encoding_detection_failed, "文字コードを判定できませんでした。", "broken.cyo"}));
}

TEST_F(ValidateReceiptFiles, RefusesAnUnknownSourceKind) {
  // Refused: an unknown name, null, an object whose value is not null, and an object with two
  // keys.
  for (const char* kind : {"\"other\"", "null", "{\"auto\":1}", "{\"auto\":null,\"shaho\":null}"}) {
    auto answer = call("validate_receipt_files", payload({}, kind));
    EXPECT_FALSE(answer.ok) << kind;
    EXPECT_NE(answer.json.find("invalid args `sourceKind` for command `validate_receipt_files`"), std::string::npos)
        << answer.json;
  }
  // Leaving out filePaths is refused as well.
  EXPECT_FALSE(call("validate_receipt_files", R"({"sourceKind":"auto"})").ok);
}

TEST_F(ValidateReceiptFiles, GeneratedSmallDataSetIsProcessable) {
  // The generated data set's files are all expected to be processable, cp932, and to sum to the
  // line counts the set records.
  const auto& set = testing::small_data_set();
  std::vector<std::string> paths;
  std::uint64_t lines = 0;
  for (const auto& f : set.claims_files) {
    paths.push_back((set.root / f.relative_path).string());
    lines += f.line_count;
  }
  auto answer = call("validate_receipt_files", payload(paths));
  ASSERT_TRUE(answer.ok);
  auto doc = parse_json(answer.json).value();
  EXPECT_EQ(doc["processableFiles"], paths.size());
  EXPECT_EQ(doc["totalLineCount"], lines);
  for (const auto& file : doc["files"]) EXPECT_EQ(file["encoding"], "cp932");
}

}  // namespace
}  // namespace tavrel
