/*
 * Tests of the claims reader, from bytes to records to usages. Text is split into lines by
 * `claims_lines` or `for_each_claims_line`, and each line becomes fields through `CsvLineFields`.
 * `parse_receipt_text` then walks the records in order: RE lines set the current month, CZ lines
 * set the current multiplier, and each IY line becomes a drug usage whose quantity is multiplied
 * by that multiplier. Alongside, it counts record types and gathers one warning per code.
 * `parse_receipt_file` and `read_claims_file` add path, encoding and read errors on top. Further
 * tests cover the pharmacy material taken from the YK record, the generated `small` data set and
 * the generator's seeding.
 */
#include <gtest/gtest.h>

#include "claims/claims_test_support.hpp"
#include "platform/csv.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "claims/parser.hpp"

namespace tavrel {
namespace {

using testing::ScratchDir;

// The end-of-file mark is dropped only at the end of the text, either after or just before the
// last line end. A mark anywhere else stays a byte of its line, and only one mark is dropped, so
// "a\n\x1A\x1A" keeps the second one as a line.
TEST(ClaimsLines, SplitsAtLfAndDropsTheEndOfFileMark) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string_view> lines;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"no line end", "a", {"a"}},
      {"final LF adds no line", "a\nb\n", {"a", "b"}},
      {"CR LF like LF", "a\r\nb\r\n", {"a", "b"}},
      {"final CR without LF stays", "a\r\nb\r", {"a", "b\r"}},
      {"blank line kept", "a\n\nb", {"a", "", "b"}},
      {"mark after the last line end", "a\r\nb\r\n\x1A", {"a", "b"}},
      {"mark before the last line end", "a\r\nb\r\n\x1A\r\n", {"a", "b"}},
      {"mark closing the last line", "a\r\nb\x1A\r\n", {"a", "b"}},
      {"mark without line end", "a\x1A", {"a"}},
      {"only the mark", "\x1A", {}},
      {"a mark inside stays", "a\x1A" "b\n", {"a\x1A" "b"}},
      {"only one mark is dropped", "a\n\x1A\x1A", {"a", "\x1A"}},
  };
  // Lines are compared as views, so each case shows exactly which bytes stay in each line,
  // including a final CR that has no LF after it.
  for (const auto& c : cases) EXPECT_EQ(claims_lines(c.text), c.lines) << c.label;
}

// One splitter and one record rule give every reader the same fields: a CR
// of a line's own is a byte of its field, a quote left open makes the line
// unreadable (none).
TEST(ClaimsLines, LinesReadAsOneRecordEach) {
  using Fields = std::vector<std::string_view>;
  // Each line gives one entry in `records`; an empty optional marks a line that does not read, so
  // the entries stay in step with the lines.
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::optional<Fields>> records;
  };
  const Case cases[] = {
      {"LF", "RE,1\nIY,2\n", {Fields{"RE", "1"}, Fields{"IY", "2"}}},
      {"CR LF", "RE,1\r\nIY,2\r\n", {Fields{"RE", "1"}, Fields{"IY", "2"}}},
      {"end-of-file mark", "RE,1\r\n\x1A", {Fields{"RE", "1"}}},
      {"mark before the last line end", "RE,1\x1A\r\n", {Fields{"RE", "1"}}},
      {"lone CR inside a line", "RE,1\rX,2\n", {Fields{"RE", "1\rX", "2"}}},
      {"CR opening a line", "\rRE,1\n", {Fields{"\rRE", "1"}}},
      {"final CR without LF", "RE,1\r", {Fields{"RE", "1\r"}}},
      {"blank line", "\n", {Fields{}}},
      {"quote left open", "IY,\"a,b\nRE,1\n", {std::nullopt, Fields{"RE", "1"}}},
      {"quoted delimiter", "IY,\"a,b\",c\n", {Fields{"IY", "a,b", "c"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::optional<Fields>> records;
    CsvLineFields record;
    for_each_claims_line(c.text, [&](std::string_view line) {
      // A failed read still adds an entry. Because of that, in the open-quote case the RE line
      // after it still reads on its own line rather than being swallowed by the open quote.
      if (record.read(line)) {
        records.emplace_back(Fields(record.fields().begin(), record.fields().end()));
      } else {
        records.emplace_back();
      }
    });
    EXPECT_EQ(records, c.records) << c.label;
  }
}

// These cases show the order of the checks. A missing path fails as `file_not_found` before its
// extension is looked at, which is why "missing.txt" does not fail as `invalid_extension`. The
// extension match ignores case, and a directory whose name ends in ".cyo" passes this check.
TEST(ClaimsPaths, ValidateCyoPathAndBasename) {
  ScratchDir dir;
  const std::string upper = dir.write("A.CYO", "");
  // A name made only of ".cyo" has no extension at all (see `path_extension` below), so it fails
  // as `invalid_extension`.
  const std::string dot_only = dir.write(".cyo", "");
  const std::string text = dir.write("b.txt", "");
  std::filesystem::create_directories(dir.path() / "folder.cyo");

  struct Case {
    std::string path;
    std::optional<ErrorCode> error;
    std::string file_name;
  };
  const Case cases[] = {
      {upper, std::nullopt, "A.CYO"},
      {(dir.path() / "folder.cyo").string(), std::nullopt, "folder.cyo"},
      {(dir.path() / "folder.cyo").string() + "/", std::nullopt, "folder.cyo"},
      {(dir.path() / "missing.txt").string(), ErrorCode::file_not_found, "missing.txt"},
      {text, ErrorCode::invalid_extension, "b.txt"},
      {dot_only, ErrorCode::invalid_extension, ".cyo"},
      {"", ErrorCode::file_not_found, "unknown"},
  };
  for (const auto& c : cases) {
    auto checked = validate_cyo_path(c.path);
    ASSERT_EQ(checked.has_value(), !c.error.has_value()) << c.path;
    if (c.error) {
      EXPECT_EQ(checked.error().code, *c.error) << c.path;
      EXPECT_EQ(checked.error().file_name, c.file_name) << c.path;
      // Each error code has one fixed message, and the error's file name comes from `basename`.
      // That is why the empty path reports "unknown".
      EXPECT_EQ(checked.error().message, *c.error == ErrorCode::file_not_found ? "ファイルが見つかりません。"
                                                                              : ".cyoファイルのみ選択できます。");
    }
  }

  // `basename` falls back to "unknown" when no usable last part is left: the root, an empty path,
  // ".", "..", or a name that is not valid UTF-8. Trailing "/" and "/." parts are skipped first,
  // so "/x/b.cyo/./" gives "b.cyo".
  EXPECT_EQ(basename("/"), "unknown");
  EXPECT_EQ(basename(""), "unknown");
  EXPECT_EQ(basename("a/.."), "unknown");
  EXPECT_EQ(basename("/x/y/b.cyo"), "b.cyo");
  EXPECT_EQ(basename("/x/\xff.cyo"), "unknown");
  EXPECT_EQ(basename("/x/b.cyo/"), "b.cyo");
  EXPECT_EQ(basename("/x/b.cyo/./"), "b.cyo");
  EXPECT_EQ(basename("."), "unknown");
  EXPECT_EQ(basename("b.cyo"), "b.cyo");
  // The extension is taken only from the last part of the path and keeps its case. A leading dot
  // does not start an extension, and a dot in a folder name does not count.
  EXPECT_EQ(path_extension("/x/.cyo"), "");
  EXPECT_EQ(path_extension("/x/a.b.CYO"), "CYO");
  EXPECT_EQ(path_extension("/x.d/a"), "");
}

// One file holding the reader's edge cases, line by line.
constexpr std::string_view kEdgeCases =
    "IY,1,100000001,2\r\n"          // before any RE or CZ: no month, not multiplied
    "RE,1,4112,202404\r\n"
    "IY,1,100000002,3\r\n"          // month 202404
    "CZ,1,20240401,1,x,14\r\n"
    "IY,1,100000003,2.5\r\n"        // 2.5 x 14
    "IY,1,100000004,\r\n"           // no quantity, still a usage
    "IY,1,,1\r\n"                   // empty code: counted, still a usage
    "IY,1,100000005\r\n"            // three fields: unsupported
    "RE,2,4112,202413\r\n"          // month 13 clears the month
    "IY,1,100000006,1\r\n"          // multiplier 14 still set: RE does not touch it
    "CZ,1,20240401,1,x\r\n"         // five fields clear the multiplier
    "IY,1,100000007,1\r\n"
    "RE,3,4112,000001\r\n"          // year 0000 is accepted
    "CZ,1,d,1,x,-2\r\n"             // negative clears
    "IY,1,100000008,4\r\n"
    "CZ,1,d,1,x,0\r\n"              // zero sets it
    "IY,1,100000009,4\r\n"
    "RE,4\r\n"                      // too short: clears the month
    "CZ,1,d,1,x,abc\r\n"
    "IY,1,100000010,+1e1\r\n"
    "\r\n"                          // blank line
    "   \r\n"                       // spaces only
    ",\r\n"                         // a single comma
    "IY,1,\"open\r\n"               // an unclosed quote
    " IY ,1,\"100000011\",\"1\"\r\n"  // trimmed type, quoted fields
    "ZZ,1\n" "ZZ,2\n" "re,1,2,202404\n"
    "\x1A";

// Tracing `kEdgeCases` shows the rules. RE field 4 sets the month when it is a valid yyyymm and
// clears it otherwise. CZ field 6 sets the multiplier when it is a number that is not negative,
// and a missing, negative or non-numeric value clears it. After "CZ ...,14", the line "IY ...,2.5"
// gives 35. After "CZ ...,0", the line "IY ...,4" gives 0. After "abc" clears the multiplier,
// "+1e1" reads as 10.
TEST(ClaimsReader, ReadsMonthsMultipliersQuantitiesAndWarnings) {
  auto parsed = parse_receipt_text("edge.cyo", "utf-8", kEdgeCases);
  struct Usage {
    std::string code;
    std::optional<double> quantity;
    std::optional<std::string> month;
  };
  const std::vector<Usage> expected = {
      {"100000001", 2.0, std::nullopt}, {"100000002", 3.0, "202404"},     {"100000003", 35.0, "202404"},
      {"100000004", std::nullopt, "202404"}, {"", 14.0, "202404"},        {"100000006", 14.0, std::nullopt},
      {"100000007", 1.0, std::nullopt}, {"100000008", 4.0, "000001"},     {"100000009", 0.0, "000001"},
      {"100000010", 10.0, std::nullopt}, {"100000011", 1.0, std::nullopt},
  };
  // The three-field IY line and the open-quote line give no usage, so 12 IY lines yield 11 usages.
  ASSERT_EQ(parsed.drug_usages.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& u = parsed.drug_usages[i];
    EXPECT_EQ(u.drug_code, expected[i].code) << i;
    EXPECT_EQ(u.quantity, expected[i].quantity) << i;
    EXPECT_EQ(u.month, expected[i].month) << i;
    EXPECT_EQ(u.file_name, "edge.cyo");
  }
  // There are 28 lines because the trailing mark is not a line. In the counts, the three-field IY
  // line still counts as IY, while the open-quote, blank, space-only and single-comma lines count
  // under no type. "re" is counted apart from "RE", since types match by case.
  EXPECT_EQ(parsed.line_count, 28u);
  EXPECT_EQ(parsed.encoding_label, "utf-8");
  const std::map<std::string, std::uint64_t, std::less<>> counts = {
      {"CZ", 5}, {"IY", 12}, {"RE", 4}, {"ZZ", 2}, {"re", 1}};
  EXPECT_EQ(parsed.record_type_counts, counts);

  // Warnings come in a fixed order of codes, one per code, each carrying a count rather than one
  // entry per line.
  ASSERT_EQ(parsed.warnings.size(), 3u);
  EXPECT_EQ(parsed.warnings[0].code, WarningCode::unknown_record_type);
  EXPECT_EQ(parsed.warnings[0].message, "未対応のレコード種別があります。対象レコードはそのまま出力しません。");
  EXPECT_EQ(parsed.warnings[0].count, 2u);  // ZZ and re, not three lines
  EXPECT_EQ(parsed.warnings[1].code, WarningCode::unsupported_line_format);
  EXPECT_EQ(parsed.warnings[1].message, "CSV行として解析できない行があります。対象行は出力しません。");
  EXPECT_EQ(parsed.warnings[1].count, 5u);  // three-field IY, blank, spaces, comma, open quote
  EXPECT_EQ(parsed.warnings[2].code, WarningCode::missing_drug_code);
  EXPECT_EQ(parsed.warnings[2].message, "薬剤コードが空欄の医薬品レコードがあります。");
  EXPECT_EQ(parsed.warnings[2].count, 1u);
  // The missing-code warning names the file but no target.
  EXPECT_EQ(parsed.warnings[2].file_name, "edge.cyo");
  EXPECT_FALSE(parsed.warnings[2].target_name.has_value());
}

// Files without any double quote are split in place; the result must be that
// of the record reader. The same lines with one quoted line added go the
// record reader's way.
TEST(ClaimsReader, QuoteFreeFilesReadLikeAnyOther) {
  // Through both readers, a CR that opens a field or ends it is trimmed off, but a CR in the
  // middle stays a byte. So "7\rjunk" is not a number and clears the multiplier. ASCII spaces and
  // full-width spaces are trimmed from the type and the code, "1e0" reads as 1, and the five-field
  // CZ clears the multiplier before "5".
  const std::string lines =
      "\rRE,1,4112,202404\r\n"       // a leading CR is trimmed off the type
      "CZ,1,d,1,x,7\rjunk,9\r\n"      // a CR is a byte: no number, no multiplier
      "IY,1,620000001,2\r,x\r\n"       // a CR at a field's end is trimmed off
      "IY,1,620000002\r,3\r\n"        // four fields
      "IY\r\n"                       // too short: unsupported
      "\r\r\n"                       // only white space: unsupported
      " \u3000IY\u3000,1, 620000003 ,1e0,\r\n"
      "CZ,1,d,1,x\r\n"
      "IY,1,620000004,5,,\r\n"
      "ZZ\r1\r\n";                   // one unlisted type "ZZ\r1"
  auto plain = parse_receipt_text("p.cyo", "utf-8", lines);
  // The quoted version differs only by its CO line. The warnings are equal to the plain version's,
  // so CO raises no unknown-type warning.
  auto quoted = parse_receipt_text("p.cyo", "utf-8", lines + "CO,\"comment\"\r\n");
  ASSERT_EQ(plain.drug_usages.size(), 4u);
  ASSERT_EQ(quoted.drug_usages.size(), plain.drug_usages.size());
  for (std::size_t i = 0; i < plain.drug_usages.size(); ++i) {
    EXPECT_EQ(plain.drug_usages[i].drug_code, quoted.drug_usages[i].drug_code);
    EXPECT_EQ(plain.drug_usages[i].quantity, quoted.drug_usages[i].quantity);
    EXPECT_EQ(plain.drug_usages[i].month, quoted.drug_usages[i].month);
  }
  EXPECT_EQ(plain.drug_usages[0].quantity, 2.0);
  EXPECT_EQ(plain.drug_usages[1].drug_code, "620000002");
  EXPECT_EQ(plain.drug_usages[1].quantity, 3.0);
  EXPECT_EQ(plain.drug_usages[2].drug_code, "620000003");
  EXPECT_EQ(plain.drug_usages[3].quantity, 5.0);
  auto counts = quoted.record_type_counts;
  counts.erase("CO");
  EXPECT_EQ(plain.record_type_counts, counts);
  EXPECT_EQ(plain.record_type_counts.at("ZZ\r1"), 1u);
  EXPECT_EQ(plain.warnings, quoted.warnings);
  // Index 1 is the unsupported-line warning; index 0 is the unknown type "ZZ\r1".
  EXPECT_EQ(plain.warnings.at(1).count, 2u);  // the short IY, the CR-only line
}

// A multiplier of "-0" gives +0, with the sign dropped, not -0. The "inf" multiplier is not kept,
// since ".5" later yields 0.5 unmultiplied. A quantity of "nan", or one such as "1e400" that
// overflows to infinity, gives no quantity. None of these raise a warning.
TEST(ClaimsReader, NegativeZeroAndOddNumbers) {
  auto parsed = parse_receipt_text("n.cyo", "utf-8",
                                   "CZ,1,d,1,x,-0\nIY,1,a,5\nCZ,1,d,1,x,inf\nIY,1,b,nan\nIY,1,c,1e400\nIY,1,d,.5\n");
  ASSERT_EQ(parsed.drug_usages.size(), 4u);
  EXPECT_EQ(parsed.drug_usages[0].quantity, 0.0);
  EXPECT_FALSE(std::signbit(*parsed.drug_usages[0].quantity));
  EXPECT_EQ(parsed.drug_usages[1].quantity, std::nullopt);
  EXPECT_EQ(parsed.drug_usages[2].quantity, std::nullopt);
  EXPECT_EQ(parsed.drug_usages[3].quantity, 0.5);
  EXPECT_TRUE(parsed.warnings.empty());
}

// The encoding is detected from the bytes. The Shift_JIS text in the RE line reports "cp932", and
// a leading UTF-8 BOM reports "utf-8-bom".
TEST(ClaimsReader, FileErrorsAndEncodings) {
  ScratchDir dir;
  const std::string sjis = dir.write("sjis.cyo", "RE,1,4112,202404,\x8E\x52\x93\x63\r\nIY,1,620000001,1\r\n");
  const std::string bom = dir.write("bom.cyo", "\xEF\xBB\xBFIY,1,620000001,1\n");
  // A BOM does not force UTF-8: if the bytes after it do not read as UTF-8, detection fails.
  const std::string broken = dir.write("broken.cyo", "\xEF\xBB\xBF\x96\xF2\n");
  std::filesystem::create_directories(dir.path() / "dir.cyo");

  auto ok = parse_receipt_file(sjis);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->encoding_label, "cp932");
  EXPECT_EQ(ok->file_name, "sjis.cyo");
  EXPECT_EQ(ok->drug_usages.at(0).month, "202404");
  EXPECT_EQ(parse_receipt_file(bom)->encoding_label, "utf-8-bom");

  struct Case {
    std::string path;
    Error error;
  };
  // The directory named "dir.cyo" passes the path check but cannot be read, so it fails as
  // `read_failed`. Each error is the same from `parse_receipt_file` and from `read_claims_file`.
  const Case cases[] = {
      {broken, {ErrorCode::encoding_detection_failed, "文字コードを判定できませんでした。", "broken.cyo"}},
      {(dir.path() / "dir.cyo").string(), {ErrorCode::read_failed, "ファイルを読み取れませんでした。", "dir.cyo"}},
      {(dir.path() / "gone.cyo").string(), {ErrorCode::file_not_found, "ファイルが見つかりません。", "gone.cyo"}},
      {dir.write("a.csv", "IY"), {ErrorCode::invalid_extension, ".cyoファイルのみ選択できます。", "a.csv"}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_receipt_file(c.path);
    ASSERT_FALSE(parsed.has_value()) << c.path;
    EXPECT_EQ(parsed.error(), c.error);
    auto read = read_claims_file(c.path);
    ASSERT_FALSE(read.has_value()) << c.path;
    EXPECT_EQ(read.error(), c.error);
  }
}

// The pharmacy material of a file as the selection reads it: read, then
// looked for.
Result<std::optional<std::string>> material_of(const std::filesystem::path& path) {
  // A read error is passed on unchanged. `yk_pharmacy_material` can still fail on its own, with
  // `parse_failed`.
  auto claims = read_claims_file(path);
  if (!claims) return std::unexpected(claims.error());
  return yk_pharmacy_material(*claims);
}

// The material is fields 2 to 4 of the first YK record, with field 1 (the payer) left out. Each
// field is trimmed of ASCII and full-width spaces, empty ones are dropped, and the rest are joined
// with "|". So "YK,1, 13,,4512345" gives "13|4512345".
TEST(ClaimsReader, PharmacyMaterial) {
  ScratchDir dir;
  struct Case {
    const char* label;
    std::string content;
    std::optional<std::string> material;
  };
  // Only the first YK is used: if its fields are all blank the result is none, even when a later
  // YK holds values. Lines after the first YK are not read, so an unclosed quote there does no
  // harm.
  const Case cases[] = {
      {"fields 2 to 4 trimmed, empty dropped", "YK,1, 13,,4512345,name\r\n", "13|4512345"},
      {"payer is no part of it", "YK,2,13,4,4512345\r\n", "13|4|4512345"},
      {"full-width spaces trimmed", "YK,1,\u300013\u3000,4,4512345\r\n", "13|4|4512345"},
      {"first YK only", "RE,1\r\nYK,1, , ,\r\nYK,1,13,4,4512345\r\n", std::nullopt},
      {"short YK", "YK,1,13\r\n", "13"},
      {"no YK", "RE,1,4112,202404\r\n", std::nullopt},
      {"unclosed quote after YK is not read", "YK,1,13,4,1\r\nCO,\"x\r\n", "13|4|1"},
  };
  for (const auto& c : cases) {
    auto material = material_of(dir.write("m.cyo", c.content));
    ASSERT_TRUE(material.has_value()) << c.label;
    EXPECT_EQ(*material, c.material) << c.label;
  }
  // An unreadable line before the first YK fails the whole lookup as `parse_failed`, naming the
  // file.
  auto failed = material_of(dir.write("q.cyo", "RE,\"x\r\nYK,1,13,4,1\r\n"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), (Error{ErrorCode::parse_failed, "レセプト行を解析できませんでした。", "q.cyo"}));
}

TEST(ClaimsReader, GeneratedSmallDataSet) {
  const auto& set = testing::small_data_set();
  ASSERT_FALSE(set.claims_files.empty());
  std::set<std::string> materials;
  for (const auto& file : set.claims_files) {
    auto parsed = parse_receipt_file(set.root / file.relative_path);
    ASSERT_TRUE(parsed.has_value()) << file.relative_path;
    EXPECT_EQ(parsed->encoding_label, "cp932");
    EXPECT_EQ(parsed->line_count, file.line_count) << file.relative_path;
    // `record_type_counts` uses a transparent comparator, so it is copied into a plain `std::map`
    // to compare with the generator's counts.
    std::map<std::string, std::uint64_t> counts(parsed->record_type_counts.begin(), parsed->record_type_counts.end());
    EXPECT_EQ(counts, file.record_type_counts) << file.relative_path;
    // Every IY line the generator writes becomes one usage.
    EXPECT_EQ(parsed->drug_usages.size(), file.record_type_counts.at("IY"));

    // Only the planted oddities warn: the end-of-file mark never does.
    std::map<WarningCode, std::uint64_t> warned;
    // A warning with no count is taken as 0.
    for (const auto& w : parsed->warnings) warned[w.code] = w.count.value_or(0);
    std::map<WarningCode, std::uint64_t> planted;
    // Files that hold ZZ lines have a single unlisted type, so the unknown-type warning counts 1.
    if (file.record_type_counts.contains("ZZ")) planted[WarningCode::unknown_record_type] = 1;
    if (file.blank_lines) planted[WarningCode::unsupported_line_format] = file.blank_lines;
    if (file.empty_drug_codes) planted[WarningCode::missing_drug_code] = file.empty_drug_codes;
    EXPECT_EQ(warned, planted) << file.relative_path;

    for (const auto& usage : parsed->drug_usages) {
      EXPECT_EQ(usage.month, file.month);
      EXPECT_TRUE(usage.quantity.has_value());
    }
    auto material = material_of(set.root / file.relative_path);
    // Every generated file has a YK record with material, so both the outer and inner optional
    // must hold a value.
    ASSERT_TRUE(material.has_value() && material->has_value());
    materials.insert(**material);
  }
  // The shaho and kokuho files of the pharmacy are one pharmacy; the other
  // pharmacy's file is another.
  EXPECT_EQ(materials, (std::set<std::string>{"13|4|4512345", "27|4|7654321"}));
}

// The same seed writes byte-identical claims files and master zip, while seed 8 changes the
// manifest.
TEST(ClaimsGenerator, SameSeedSameBytes) {
  ScratchDir dir;
  const auto profile = *datagen::profile_named("small");
  auto a = datagen::generate_data_set({profile, 7}, dir.path() / "a");
  auto b = datagen::generate_data_set({profile, 7}, dir.path() / "b");
  auto c = datagen::generate_data_set({profile, 8}, dir.path() / "c");
  ASSERT_TRUE(a && b && c);
  for (const auto& file : a->claims_files) {
    EXPECT_EQ(read_file(a->root / file.relative_path), read_file(b->root / file.relative_path));
  }
  EXPECT_EQ(read_file(a->root / a->master.zip_path), read_file(b->root / b->master.zip_path));
  EXPECT_NE(read_file(a->root / "manifest.json"), read_file(c->root / "manifest.json"));
}

}  // namespace
}  // namespace tavrel
