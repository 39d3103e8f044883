/*
 * Tests the HOT code master from file to stored record. read_hot_source checks the path, reads a
 * plain file or picks one ZIP member, and hashes the whole chosen file. parse_hot_code_entries
 * detects the encoding and turns CSV rows into entries, recording any skipped rows.
 * preview_hot_code_master reports counts and samples without storing anything.
 * import_hot_code_master writes master.json, which read_hot_code_master and the summary command
 * read back. Commands go through call() with a filePath payload and return errors as code/message
 * JSON.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "app_version.hpp"
#include "package_master/hot_import.hpp"
#include "package_master/hot_parse.hpp"
#include "package_master/hot_source.hpp"
#include "platform/file_limits.hpp"
#include "platform/zip_archive.hpp"
#include "package_master/hot_fixtures.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

using testing::crlf_text;
using testing::DataDirTest;
using testing::hot_header_line;
using testing::hot_line;
using testing::to_cp932;
using testing::write_zip;
using testing::ZipMember;

// Produces the lowercase hex SHA-256 of the bytes through OpenSSL's one-shot EVP_Digest. For
// SHA-256, length becomes 32, so the result has 64 characters. It is compared with
// source_file_hash.
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    // Each digest byte becomes two hex digits, and pair has room for them plus the terminator.
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    out += pair;
  }
  return out;
}

// A small master in the published form: CP932, CR LF, header first.
std::string sales_package_text() {
  // The first data row uses hot_line's defaults. The second clears field 24, so it has no
  // sales-package code. The third sets its own code in field 24, so two of the three entries carry
  // one.
  return to_cp932(crlf_text({
      hot_header_line(),
      hot_line(),
      hot_line({{0, "1234567010102"}, {15, "10"}, {17, "500"}, {24, ""}}),
      hot_line({{0, "1234567020101"}, {14, "バラ"}, {15, "1000"}, {17, ""}, {18, ""}, {24, "14987123456795"}}),
  }));
}

// value() throws if serialising fails, which fails the calling test.
std::string json_of(const auto& value) { return to_json_text(value).value(); }

class HotCodeMaster : public DataDirTest {
 protected:
  // Writes an input file outside the data folder and answers its path.
  std::filesystem::path input(const std::string& name, std::string_view bytes) {
    auto path = root() / "in" / name;
    std::filesystem::create_directories(path.parent_path());
    // A failed write is reported here, and the path is still returned, so later steps then fail on
    // the missing file.
    EXPECT_TRUE(write_file_atomic(path, bytes));
    return path;
  }
  std::filesystem::path zip_input(const std::string& name, const std::vector<ZipMember>& members) {
    auto path = root() / "in" / name;
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(write_zip(path, members));
    return path;
  }
  // The path is JSON-escaped, so backslashes or quotes in it survive the payload.
  static std::string path_payload(const std::filesystem::path& path) {
    return R"({"filePath":)" + to_json_text(path.string()).value() + "}";
  }
  // Import writes this file, and read_hot_code_master and the summary command read it.
  std::filesystem::path master_file() const { return data_dir() / "hot_code_master" / "master.json"; }
};

// Extensions are compared case-insensitively, and the name needs a stem before the dot. Existence
// is checked before the extension: a missing .tsv gives file_not_found, while an existing one
// gives invalid_extension. The error carries only the file name, not the folder.
TEST_F(HotCodeMaster, PathChecksComeBeforeReading) {
  const std::string text = to_cp932(crlf_text({hot_header_line(), hot_line()}));
  const auto zip = zip_input("HOT.ZIP", {{"MEDIS20250101_H.TXT", text}});
  struct Case {
    std::filesystem::path path;
    std::optional<ErrorCode> error;
  };
  const Case cases[] = {
      {zip, std::nullopt},
      {input("hot.Txt", text), std::nullopt},
      {input("hot.CSV", text), std::nullopt},
      {input("hot.tsv", text), ErrorCode::invalid_extension},
      {input("hot", text), ErrorCode::invalid_extension},
      {input("hot.zip.bak", text), ErrorCode::invalid_extension},
      {input(".txt", text), ErrorCode::invalid_extension},
      {input("hot.", text), ErrorCode::invalid_extension},
      {root() / "in" / "missing.zip", ErrorCode::file_not_found},
      {root() / "in" / "missing.tsv", ErrorCode::file_not_found},
      {root() / "in", ErrorCode::invalid_extension},
  };
  for (const auto& c : cases) {
    auto source = read_hot_source(c.path);
    EXPECT_EQ(source.has_value(), !c.error) << c.path;
    if (!source && c.error) {
      EXPECT_EQ(source.error().code, *c.error) << c.path;
      EXPECT_EQ(source.error().file_name, c.path.filename().string()) << c.path;
    }
  }
  // A folder with an allowed extension passes both checks and fails only when read, which the
  // command reports as READ_FAILED.
  std::filesystem::create_directories(root() / "folder.txt");
  auto folder = call("preview_hot_code_master_command", path_payload(root() / "folder.txt"));
  EXPECT_EQ(folder.json, R"({"code":"READ_FAILED","message":"HOTコードマスターを読み取れませんでした。"})");
  auto tsv = call("preview_hot_code_master_command", path_payload(root() / "in" / "hot.tsv"));
  EXPECT_EQ(tsv.json,
            R"({"code":"INVALID_EXTENSION","message":"HOTコードマスターは .zip / .txt / .csv を選択してください。"})");
  auto missing = call("preview_hot_code_master_command", path_payload(root() / "in" / "missing.tsv"));
  EXPECT_EQ(missing.json, R"({"code":"FILE_NOT_FOUND","message":"ファイルが見つかりません。"})");
}

// A member qualifies when its name contains "medis" (case-insensitive) and ends in .txt or .csv. A
// .txt name ending in _h is taken at once. Other qualifying members are set aside, the first one
// winning unless a take follows; "_h.csv" is only set aside. Folders, PDFs and non-medis names
// never qualify, and then the read fails naming the archive.
TEST_F(HotCodeMaster, ZipMemberChoice) {
  const std::string text = crlf_text({hot_header_line(), hot_line()});
  struct Case {
    const char* label;
    std::vector<ZipMember> members;
    std::optional<std::string> chosen;  // none: the ZIP failure
  };
  const Case cases[] = {
      {"the _h edition wins over an earlier plain one",
       {{"readme.txt", "x"}, {"MEDIS20250101.TXT", text}, {"data/MEDIS20250101_H.TXT", text}},
       "data/MEDIS20250101_H.TXT"},
      {"without it the first MEDIS text is taken",
       {{"readme.txt", "x"}, {"MEDIS20250101.TXT", text}, {"medis_second.csv", text}},
       "MEDIS20250101.TXT"},
      {"a csv member counts", {{"medis.csv", text}}, "medis.csv"},
      {"_h.csv is not the final choice", {{"medis_h.csv", text}, {"medis_h.txt", text}}, "medis_h.txt"},
      {"no medis in the name", {{"hot_h.txt", text}}, std::nullopt},
      {"only PDF files", {{"medis_h.pdf", "%PDF"}, {"medis.txt.pdf", "%PDF"}}, std::nullopt},
      {"a folder entry named like a text", {{"medis.txt/", ""}, {"a.txt", text}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto source = read_hot_source(zip_input("hot.zip", c.members));
    ASSERT_EQ(source.has_value(), c.chosen.has_value()) << c.label;
    if (source) {
      EXPECT_EQ(source->selected_inner_file_name, c.chosen) << c.label;
      // The chosen member's bytes come back undecoded.
      EXPECT_EQ(source->bytes, text) << c.label;
    } else {
      EXPECT_EQ(source.error(), (Error{ErrorCode::parse_failed,
                                           "ZIP内の販売包装単位コード付きHOTファイルを取得できませんでした。",
                                           "hot.zip"}))
          << c.label;
    }
  }
  // libzip writes no file for an archive without members: only its end record.
  const std::string empty_archive = std::string("PK\x05\x06") + std::string(18, '\0');
  // Neither an archive without members nor plain text named .zip can be read as a ZIP, and both
  // give parse_failed.
  for (const std::string& bytes : {empty_archive, text}) {
    auto source = read_hot_source(input("other.zip", bytes));
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error().code, ErrorCode::parse_failed);
  }
}

TEST_F(HotCodeMaster, MembersThatCannotBeOpenedEndTheSearchUnlessAfterTheChoice) {
  const std::string text = crlf_text({hot_header_line(), hot_line()});
  // The third ZipMember field is a password. If the probe archive cannot be written, encrypted
  // members are unsupported and the test is skipped.
  if (!write_zip(root() / "probe.zip", {{"a.txt", "x", "secret"}})) {
    GTEST_SKIP() << "libzip without encryption support";
  }
  struct Case {
    const char* label;
    std::vector<ZipMember> members;
    bool chosen;
  };
  // A member that cannot be opened, met before the final choice, fails the whole read, whatever
  // its name. One that lies after the _h take leaves the read successful.
  const Case cases[] = {
      {"locked csv after a set-aside member", {{"medis.txt", text}, {"x.csv", "x", "pw"}, {"medis_h.txt", text}}, false},
      {"locked PDF: every member is opened", {{"manual.pdf", "%PDF", "pw"}, {"medis_h.txt", text}}, false},
      {"locked member after the final choice is never opened", {{"medis_h.txt", text}, {"x.csv", "x", "pw"}}, true},
  };
  for (const auto& c : cases) {
    auto source = read_hot_source(zip_input("hot.zip", c.members));
    EXPECT_EQ(source.has_value(), c.chosen) << c.label;
  }
}

// choose_zip_entry returns the chosen index, or nullopt inside a success when no member is chosen.
// A take stops the search (index 2). The first set-aside member wins among those set aside (index
// 1). A later take overrides a set-aside one (index 3).
TEST(ZipMembers, ChosenByNameBeforeAnythingInflates) {
  auto dir = testing::make_temp_dir("tavrel-zip");
  const std::string big(5000, 'a');  // inflates from a few bytes
  ASSERT_TRUE(write_zip(dir / "a.zip",
                        {{"skip.bin", big}, {"first.txt", "x"}, {"big.txt", big}, {"last.txt", "y"}}));
  const std::string bytes = read_file(dir / "a.zip").value();
  std::filesystem::remove_all(dir);
  // The archive stays under 1000 bytes while its members inflate to 5000 each, so any inflating
  // under the 10-byte limit would fail the choice.
  ASSERT_LT(bytes.size(), 1000u);

  struct Case {
    const char* label;
    std::function<ZipPick(std::string_view)> judge;
    std::optional<std::uint64_t> chosen;
  };
  auto named = [](std::string_view wanted, ZipPick pick) {
    return [wanted, pick](std::string_view name) { return name == wanted ? pick : ZipPick::pass; };
  };
  const Case cases[] = {
      {"taken", named("big.txt", ZipPick::take), 2},
      {"the first set aside", [](std::string_view n) { return n.ends_with(".txt") ? ZipPick::set_aside : ZipPick::pass; }, 1},
      {"a later take wins over one set aside",
       [](std::string_view n) { return n == "first.txt" ? ZipPick::set_aside : n == "last.txt" ? ZipPick::take : ZipPick::pass; },
       3},
      {"none", [](std::string_view) { return ZipPick::pass; }, std::nullopt},
  };
  for (const auto& c : cases) {
    // The whole archive may inflate by 10 bytes: judging names inflates nothing.
    auto archive = ZipArchive::open(bytes, 10);
    ASSERT_TRUE(archive);
    auto chosen = choose_zip_entry(*archive, c.judge);
    ASSERT_TRUE(chosen) << c.label;
    EXPECT_EQ(*chosen, c.chosen) << c.label;
  }
  auto archive = ZipArchive::open(bytes);
  ASSERT_TRUE(archive);
  // entry_content's size bound is inclusive: exactly 5000 is returned, and 4999 gives
  // entry_too_large.
  EXPECT_EQ(archive->entry_content(2, 5000), big);
  EXPECT_EQ(archive->entry_content(2, 4999), std::unexpected(ZipError::entry_too_large));
}

// A plain file is hashed over its raw bytes and has no inner name. A ZIP is hashed as the whole
// archive, not as the chosen member.
TEST_F(HotCodeMaster, HashIsOfTheChosenFileWhole) {
  auto txt = read_hot_source(input("hot.txt", "abc"));
  ASSERT_TRUE(txt);
  EXPECT_EQ(txt->source_file_hash, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(txt->source_file_basename, "hot.txt");
  EXPECT_FALSE(txt->selected_inner_file_name);

  const auto zip = zip_input("h20250101.zip", {{"MEDIS20250101_H.TXT", sales_package_text()}});
  auto preview = preview_hot_code_master(zip);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->source_file_hash, sha256_hex(read_file(zip).value()));
  EXPECT_EQ(preview->source_file_basename, "h20250101.zip");
}

// The readme member is passed over. CP932 is detected. There are three entries, two of them with a
// sales-package code. Values stay strings as written: full-width names and the package quantity
// "10" are not converted.
TEST_F(HotCodeMaster, PreviewOfThePublishedZipForm) {
  const auto zip = zip_input("h20250101.zip", {{"readme.txt", "x"}, {"MEDIS20250101_H.TXT", sales_package_text()}});
  auto a = call("preview_hot_code_master_command", path_payload(zip));
  ASSERT_TRUE(a.ok) << a.json;
  Json p = parse_json(a.json).value();
  EXPECT_EQ(p["sourceFileBasename"], "h20250101.zip");
  EXPECT_EQ(p["selectedInnerFileName"], "MEDIS20250101_H.TXT");
  EXPECT_EQ(p["encoding"], "cp932");
  EXPECT_EQ(p["entryCount"], 3);
  EXPECT_EQ(p["salesPackageUnitCodeCount"], 2);
  EXPECT_EQ(p["warnings"], Json::array());
  ASSERT_EQ(p["sampleEntries"].size(), 3u);
  EXPECT_EQ(p["sampleEntries"][0].dump(),
            R"({"hot13":"1234567010101","hot7":"1234567","companyCode":"01","dispensingCode":"01",)"
            R"("distributionCode":"01","janCode":"4987123456781","drugPriceCode":"2171022F1020",)"
            R"("individualDrugCode":"2171022F1020","receiptCodes":["620000001"],"announcedName":"アムロジピン錠５ｍｇ",)"
            R"("brandName":"アムロジピン錠５ｍｇ「テスト」","receiptDrugName":"アムロジピン錠５ｍｇ「テスト」",)"
            R"("standardUnit":"５ｍｇ１錠","packageForm":"ＰＴＰ","packageUnitQuantity":"10","packageUnitUnit":"錠",)"
            R"("packageTotalQuantity":"100","packageTotalUnit":"錠","category":"内","manufacturer":"テスト製薬",)"
            R"("seller":"テスト製薬","updateCategory":"1","updatedOn":"20250101",)"
            R"("salesPackageUnitCode":"14987123456788"})");
  EXPECT_EQ(p["sampleEntries"][2]["packageForm"], "バラ");
  EXPECT_EQ(p["sampleEntries"][2]["packageTotalQuantity"], "");
  // Nothing is stored by a preview.
  EXPECT_FALSE(std::filesystem::exists(data_dir()));
}

// The first line is always the header. Blank lines are skipped silently. Rows of 24 fields are
// skipped with a warning, while fields beyond 25 are ignored. A row whose HOT code is blank after
// trimming ASCII and U+3000 white space is dropped without a warning. Receipt codes come from
// fields 8 and 9: blanks are dropped and duplicates kept. Fields are trimmed at their ends only.
TEST(HotParse, RowRules) {
  HotSourceFile source;
  source.bytes = crlf_text({
      hot_line({{0, "9999999999999"}}),  // the header line, even when it looks like data
      "",                                 // blank lines are no records
      hot_line({{0, "A1"}}, 24),          // one column short
      hot_line({{0, "A2"}}, 30),          // extra columns ignored
      hot_line({{0, " \u3000\t"}}),        // no HOT code: dropped without a warning
      hot_line({{0, "A3"}, {8, ""}, {9, ""}}),
      hot_line({{0, "A4"}, {8, "620000001"}, {9, "620000001"}}),
      hot_line({{0, "A5"}, {8, "  "}, {9, "620000002"}}),
      hot_line({{0, "\u3000A6 "}, {11, " アムロジピン 錠\u3000"}}),
      " ",                                // a record of one field
  }) + hot_line({{0, "A7"}, {10, "\"名称, 改行\r\nあり\"\"\""}});
  auto parsed = parse_hot_code_entries(source);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->encoding, "utf-8");
  std::vector<std::string> codes;
  for (const auto& e : parsed->entries) codes.push_back(e.hot13);
  // The lone " " line becomes a one-field record, which gives the second short-row warning.
  EXPECT_EQ(codes, (std::vector<std::string>{"A2", "A3", "A4", "A5", "A6", "A7"}));
  const auto& e = parsed->entries;
  EXPECT_EQ(e[0].sales_package_unit_code, "14987123456788");
  EXPECT_EQ(e[0].receipt_codes, std::vector<std::string>{"620000001"});
  EXPECT_EQ(e[1].receipt_codes, std::vector<std::string>{});
  EXPECT_EQ(e[2].receipt_codes, (std::vector<std::string>{"620000001", "620000001"}));
  EXPECT_EQ(e[3].receipt_codes, std::vector<std::string>{"620000002"});
  EXPECT_EQ(e[4].brand_name, "アムロジピン 錠");  // ends trimmed, inner space kept
  EXPECT_EQ(e[5].announced_name, "名称, 改行\r\nあり\"");
  // The warning carries no file name or count, and these serialise as null.
  const SafeWarning short_row{WarningCode::file_skipped, "HOTコードマスターで列数が不足している行をスキップしました。",
                              {}, {}, {}};
  EXPECT_EQ(skip_warnings(parsed->skipped), (std::vector<SafeWarning>{short_row, short_row}));
  EXPECT_EQ(json_of(short_row),
            R"({"code":"FILE_SKIPPED","message":"HOTコードマスターで列数が不足している行をスキップしました。","fileName":null,"count":null})");
}

// A row longer than any master's is refused as unreadable, before its
// fields are copied; the rows around it are read as ever.
TEST(HotParse, RowsLongerThanAnyMasterAreUnreadable) {
  const std::size_t limit = file_limits::hot_master_row_bytes;
  const std::size_t other_fields = hot_line({{0, "L"}, {10, ""}}).size() - 24;  // the other 24 fields
  // row_of pads field 10 with 'x'. The cases at the limit and one byte over show that the limit
  // itself is still read.
  auto row_of = [&](std::size_t bytes) { return hot_line({{0, "L"}, {10, std::string(bytes - other_fields, 'x')}}); };
  // A single quoted field of 101-byte lines is grown just past the limit. The logical row spans
  // many physical lines and is measured as a whole.
  std::string quoted_lines = "\"";
  while (quoted_lines.size() <= limit) quoted_lines += std::string(99, 'y') + "\r\n";
  quoted_lines += "\"";
  struct Case {
    const char* label;
    std::string row;
    std::vector<std::string> codes;  // the entries read, the row's own and the next one's
    std::vector<HotRowSkip> skipped;
  };
  // A field-less row over the limit is reported unreadable rather than too short, so length is
  // judged first. In every case the following row "N" is still read.
  const Case cases[] = {
      {"exactly at the limit", row_of(limit), {"L", "N"}, {}},
      {"one byte over", row_of(limit + 1), {"N"}, {HotRowSkip::unreadable}},
      {"a quoted field over many lines", hot_line({{0, "L"}, {10, quoted_lines}}), {"N"}, {HotRowSkip::unreadable}},
      {"too long before too short", std::string(limit + 1, 'z'), {"N"}, {HotRowSkip::unreadable}},
      {"short and within the limit", std::string(limit, 'z'), {"N"}, {HotRowSkip::too_few_columns}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HotSourceFile source;
    source.bytes = crlf_text({hot_header_line(), c.row, hot_line({{0, "N"}})});
    auto parsed = parse_hot_code_entries(source);
    ASSERT_TRUE(parsed) << parsed.error().message;
    std::vector<std::string> codes;
    for (const auto& e : parsed->entries) codes.push_back(e.hot13);
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(parsed->skipped, c.skipped);
  }
  EXPECT_EQ(skip_warning(HotRowSkip::unreadable),
            (SafeWarning{WarningCode::file_skipped, "HOTコードマスターで解析できない行をスキップしました。", {}, {}, {}}));
}

// Every file that yields no entry gives parse_failed with one message. The 24-field rows are all
// skipped as short. Tab-separated lines are one field each. Header-only, empty and blank-code
// files follow the same path. A stray byte valid in neither encoding fails at detection instead.
TEST(HotParse, FilesWithoutUsableRows) {
  const std::string no_rows = "HOTコードマスターから有効な行を取得できませんでした。";
  std::string tabbed = hot_line();
  std::ranges::replace(tabbed, ',', '\t');
  struct Case {
    const char* label;
    std::string bytes;
    ErrorCode code;
    std::string message;
  };
  const Case cases[] = {
      {"the plain 24-field edition, row by row",
       to_cp932(crlf_text({hot_header_line(), hot_line({}, 24), hot_line({{0, "1234567010102"}}, 24)})),
       ErrorCode::parse_failed, no_rows},
      {"tab-separated", crlf_text({tabbed, tabbed}), ErrorCode::parse_failed, no_rows},
      {"header only", crlf_text({hot_line()}), ErrorCode::parse_failed, no_rows},
      {"empty", "", ErrorCode::parse_failed, no_rows},
      {"only rows without a HOT code", crlf_text({hot_header_line(), hot_line({{0, ""}})}), ErrorCode::parse_failed,
       no_rows},
      {"neither UTF-8 nor Shift_JIS", "code\r\n\x82\r\n", ErrorCode::encoding_detection_failed,
       "HOTコードマスターの文字コードを判定できませんでした。"},
  };
  for (const auto& c : cases) {
    HotSourceFile source{"hot.txt", "", c.bytes, std::nullopt};
    auto parsed = parse_hot_code_entries(source);
    ASSERT_FALSE(parsed) << c.label;
    EXPECT_EQ(parsed.error().code, c.code) << c.label;
    EXPECT_EQ(parsed.error().message, c.message) << c.label;
  }
}

// Even i gets a sales-package code, so 2500 of the 5000 rows count. The sample holds the first ten
// entries in file order, so the last is ...009. The trailing three-field row gives the single
// warning and is not counted.
TEST_F(HotCodeMaster, PreviewSamplesTheFirstTenOfAllRows) {
  std::vector<std::string> lines{hot_header_line()};
  for (int i = 0; i < 5000; ++i) {
    lines.push_back(hot_line({{0, std::to_string(1000000000000 + i)}, {24, i % 2 ? "" : "1498712345678"}}));
  }
  lines.push_back(hot_line({}, 3));
  auto preview = preview_hot_code_master(input("hot.csv", crlf_text(lines)));
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->encoding, "utf-8");
  EXPECT_EQ(preview->entry_count, 5000u);
  EXPECT_EQ(preview->sales_package_unit_code_count, 2500u);
  ASSERT_EQ(preview->sample_entries.size(), 10u);
  EXPECT_EQ(preview->sample_entries[9].hot13, "1000000000009");
  EXPECT_EQ(preview->warnings.size(), 1u);
}

// Before any import, the summary is null, and reading the master gives read_failed with no file
// name. The import adds a short row to the published form, so it yields 3 entries, 2 sales-package
// codes and one warning.
TEST_F(HotCodeMaster, ImportReplacesTheStoredMaster) {
  EXPECT_EQ(call("get_hot_code_master_summary_command").json, "null");
  EXPECT_EQ(read_hot_code_master(master_file()).error(),
            (Error{ErrorCode::read_failed, "HOTコードマスターを読み取れませんでした。", {}}));

  const auto zip = zip_input("h20250101.zip", {{"MEDIS20250101_H.TXT",
                                                sales_package_text() + to_cp932(hot_line({}, 24)) + "\r\n"}});
  auto a = call("import_hot_code_master_command", path_payload(zip));
  ASSERT_TRUE(a.ok) << a.json;
  Json result = parse_json(a.json).value();
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["warnings"].size(), 1u);
  Json summary = result["summary"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : summary.items()) keys.push_back(k);
  // The summary's keys come in this fixed order, and importedAt is written in UTC with a "+00:00"
  // offset.
  EXPECT_EQ(keys, (std::vector<std::string>{"importedAt", "sourceFileBasename", "sourceFileHash", "encoding",
                                            "entryCount", "salesPackageUnitCodeCount", "appVersion"}));
  EXPECT_TRUE(summary["importedAt"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(summary["sourceFileHash"], sha256_hex(read_file(zip).value()));
  EXPECT_EQ(summary["encoding"], "cp932");
  EXPECT_EQ(summary["entryCount"], 3);
  EXPECT_EQ(summary["salesPackageUnitCodeCount"], 2);
  EXPECT_EQ(summary["appVersion"], kAppVersion);
  EXPECT_EQ(call("get_hot_code_master_summary_command").json, summary.dump());

  const std::string stored = read_file(master_file()).value();
  // The stored file is pretty JSON that begins with importedAt.
  EXPECT_TRUE(stored.starts_with("{\n  \"importedAt\": \"")) << stored.substr(0, 40);
  EXPECT_TRUE(stored.ends_with("\n}"));
  EXPECT_NE(stored.find("\"announcedName\": \"アムロジピン錠５ｍｇ\""), std::string::npos);
  EXPECT_EQ(stored.find("MEDIS20250101_H.TXT"), std::string::npos);  // the member's name is not kept
  auto master = read_hot_code_master(master_file());
  ASSERT_TRUE(master);
  EXPECT_EQ(master->entries.size(), 3u);
  // Written a row at a time, the file reads as the whole record written at once.
  EXPECT_EQ(stored, to_json_text(*master, JsonStyle::pretty).value());
  EXPECT_EQ(json_of(summary_from_master(*master)), summary.dump());

  // A failing import leaves the stored master as it was.
  auto bad = call("import_hot_code_master_command", path_payload(input("bad.txt", "header only\r\n")));
  EXPECT_EQ(bad.json, R"({"code":"PARSE_FAILED","message":"HOTコードマスターから有効な行を取得できませんでした。"})");
  EXPECT_EQ(read_file(master_file()).value(), stored);

  // Importing the same file again changes nothing but the time.
  ASSERT_TRUE(call("import_hot_code_master_command", path_payload(zip)).ok);
  auto again = read_hot_code_master(master_file()).value();
  // imported_at is copied from the first read, which leaves the time as the only field that can
  // differ.
  again.imported_at = master->imported_at;
  EXPECT_EQ(again, *master);
  // Only master.json remains in its folder after the replacing import.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(master_file().parent_path()), {}), 1);
}

TEST_F(HotCodeMaster, StoredFileReadingRules) {
  HotCodeEntry entry;
  entry.hot13 = "1234567010101";
  ::tavrel::HotCodeMaster master{"2026-01-02T03:04:05.120+00:00", "h.zip", std::string(64, 'a'), "cp932", 7, 1,
                                 "0.0.1", {entry, entry}, {}};
  const Json good = parse_json(json_of(master)).value();
  auto without = [&](std::string_view key) {
    Json j = good;
    j.erase(std::string(key));
    return j.dump();
  };
  auto with = [&](std::string_view key, Json value) {
    Json j = good;
    j[std::string(key)] = std::move(value);
    return j.dump();
  };
  Json entry_without_seller = good;
  entry_without_seller["entries"][1].erase("seller");
  struct Case {
    const char* label;
    std::string content;
    std::optional<ErrorCode> error;
  };
  // A two-space dump, counts that disagree with the entries, and unknown keys all read. A missing
  // top-level or entry key, a negative or fractional count, or truncated JSON gives parse_failed.
  // The summary command reports these as PARSE_FAILED with a fixed message.
  const Case cases[] = {
      {"as written", good.dump(2), std::nullopt},
      {"counts differing from the entries are kept", with("entryCount", 99), std::nullopt},
      {"unknown key ignored", with("note", "x"), std::nullopt},
      {"warnings missing", without("warnings"), ErrorCode::parse_failed},
      {"appVersion missing", without("appVersion"), ErrorCode::parse_failed},
      {"entry key missing", entry_without_seller.dump(), ErrorCode::parse_failed},
      {"negative count", with("salesPackageUnitCodeCount", -1), ErrorCode::parse_failed},
      {"fractional count", with("entryCount", 1.5), ErrorCode::parse_failed},
      {"broken JSON", good.dump().substr(0, 40), ErrorCode::parse_failed},
  };
  for (const auto& c : cases) {
    write_data_file("hot_code_master/master.json", c.content);
    auto read = read_hot_code_master(master_file());
    auto summary = call("get_hot_code_master_summary_command");
    EXPECT_EQ(read.has_value(), !c.error) << c.label;
    EXPECT_EQ(summary.ok, !c.error) << c.label;
    if (c.error) {
      EXPECT_EQ(read.error().code, *c.error) << c.label;
      EXPECT_EQ(summary.json, R"({"code":"PARSE_FAILED","message":"HOTコードマスターを解析できませんでした。"})")
          << c.label;
    } else {
      EXPECT_EQ(read->app_version, "0.0.1") << c.label;
      EXPECT_EQ(read->entries[0], read->entries[1]) << c.label;
      EXPECT_TRUE(read->entries[0].receipt_codes.empty()) << c.label;
    }
  }
  // The summary returns the stored counts as they are, 99 here, without recounting the entries.
  write_data_file("hot_code_master/master.json", with("entryCount", 99));
  EXPECT_EQ(call("get_hot_code_master_summary_command").json,
            R"({"importedAt":"2026-01-02T03:04:05.120+00:00","sourceFileBasename":"h.zip","sourceFileHash":")" +
                std::string(64, 'a') +
                R"(","encoding":"cp932","entryCount":99,"salesPackageUnitCodeCount":1,"appVersion":"0.0.1"})");

  // A folder at the master path gives READ_FAILED, unlike a missing file, which gives null.
  std::filesystem::remove(master_file());
  std::filesystem::create_directories(master_file());
  EXPECT_EQ(call("get_hot_code_master_summary_command").json,
            R"({"code":"READ_FAILED","message":"HOTコードマスターを読み取れませんでした。"})");
}

// Runs `work` in a child process and answers how far it grew beyond what it
// held at the start, in MiB (-1 when the work failed).
long grown_in_child(const std::function<bool()>& work) {
  // Reads a kB field from the child's own /proc/self/status, or 0 when the field is absent. VmRSS
  // is the current resident size and VmHWM the peak.
  auto resident_kib = [](std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with(field)) return std::stol(line.substr(field.size()));
    }
    return 0L;
  };
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  // The work runs in a forked child, so its peak is measured for this work alone and its memory is
  // discarded when the child exits.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const long start = resident_kib("VmRSS:");
    // Growth is the peak minus the starting size, in whole MiB.
    const long grown = work() ? (resident_kib("VmHWM:") - start) / 1024 : -1;
    (void)!::write(fds[1], &grown, sizeof grown);
    // _Exit skips the atexit handlers and static destructors inherited from the test process.
    std::_Exit(0);
  }
  ::close(fds[1]);
  long grown = -1;
  if (::read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return grown;
}

// The import holds the decoded text and one row at a time, never every row:
// a master of 32 MiB grows the process by about twice its text (the file and
// its decoded copy, for a moment), where holding every row and the whole
// stored file took more than ten times.
TEST_F(HotCodeMaster, ImportHoldsTheTextButNotEveryRow) {
  constexpr std::size_t kText = 32u << 20;
  std::string text = hot_header_line() + "\r\n";
  for (long i = 0; text.size() < kText; ++i) text += hot_line({{0, std::to_string(1000000000000 + i)}}) + "\r\n";
  const auto path = input("hot.txt", text);
  // The text is released before the fork, so the child starts without holding it.
  text = {};
  const long grown = grown_in_child([&] { return import_hot_code_master(path, master_file(), "1.2.3").has_value(); });
  ASSERT_GE(grown, 0);
  // With kText at 32 MiB, growth must stay under 96 MiB.
  EXPECT_LT(grown, 3 * static_cast<long>(kText >> 20)) << grown;
}

}  // namespace
}  // namespace tavrel
