/*
 * Tests load_drug_master, which reads a drug master from a CSV file or from a CSV entry of a ZIP
 * and maps each drug code to its name, unit name and YJ codes. It also tests drug_master_unit_name
 * and the ZipArchive reader. Rows are built by row(), and archives by write_zip, in a ScratchDir.
 * A load answers either an error or an optional master, which holds no master when no path is
 * given. Further tests compare the generated small data set's CSV and ZIP forms, and a published
 * master beside the checkout when it is there.
 */
#include <gtest/gtest.h>

#include "claims/claims_test_support.hpp"
#include "platform/files.hpp"
#include "platform/zip_archive.hpp"
#include "claims/drug_master.hpp"

namespace tavrel {
namespace {

using testing::ScratchDir;

// A master row of `fields` fields with code, name, unit and (when the row is
// long enough) YJ code in their places.
std::string row(std::string code, std::string name, std::string unit, std::string yj = "", std::size_t fields = 40) {
  // Every field defaults to "0"; the code always goes in field 2, while name, unit and YJ code go
  // in only if the row reaches their index, so a 31-field row has no YJ column.
  std::vector<std::string> f(fields, "0");
  f[2] = code;
  if (fields > 4) f[4] = name;
  if (fields > 7) f[7] = unit;
  if (fields > 31) f[31] = yj;
  std::string line;
  // Each field is quoted and the row ends with CRLF; quotes within a field are not doubled.
  for (std::size_t i = 0; i < f.size(); ++i) line += (i ? ",\"" : "\"") + f[i] + "\"";
  return line + "\r\n";
}

// Writes the entries into a ZIP in the scratch folder, fails the test if the write fails, and
// returns the path.
std::string write_zip(const ScratchDir& dir, const std::string& name, const std::vector<ZipEntryToWrite>& entries) {
  const auto path = dir.path() / name;
  EXPECT_TRUE(write_zip_file(path, entries).has_value());
  return path.string();
}

TEST(DrugMaster, UnitNames) {
  struct Case {
    const char* field;
    const char* unit;
  };
  // A unit field is a decimal whole number, with at most one leading plus and spaces around it.
  // Known codes map to a name. Zero, empty, codes outside the table such as 61, 100, 152 or 163, a
  // decimal point, a minus, two plus signs or an overlong number give an empty name.
  const Case cases[] = {
      {"001", "分"}, {"1", "分"},   {"+1", "分"},   {" 16 ", "錠"},   {"33", "g"},     {"60", "シート"},
      {"101", "分画"}, {"151", "1疾患当り"}, {"153", "装置"}, {"162", "年度"}, {"0", ""}, {"000", ""},
      {"", ""},     {"61", ""},    {"100", ""},    {"152", ""},      {"163", ""},      {"1.0", ""},
      {"-1", ""},   {"x", ""},     {"++1", ""},    {"99999999999999999999", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(drug_master_unit_name(c.field), c.unit) << c.field;
}

TEST(DrugMaster, RowsCodesNamesAndYjCodes) {
  ScratchDir dir;
  // For 610000003 the first row has no name or unit, so both come from the second row; the third
  // row adds nothing new, and the YJ codes are kept once each, in ascending order. The eight-field
  // row of 610000006 is kept, with its unit at index 7, while the seven-field row is skipped.
  const std::string csv =
      row("code", "header", "unit") +                        // a header row: skipped
      "\"0\",\"Y\",\"610000001\",\"7\",\"seven\",\"5\",\"6\"\r\n" +  // seven fields: skipped
      row("61000000", "eight digits", "16") + row("61000000a", "letter", "16") +
      row(" 610000002\u3000", "\u3000spaced code\u3000", "16", "1234567F1234") +
      row("610000003", "", "", "1234567F1234") + row("610000003", "later name", "33", "1234567A0001") +
      row("610000003", "third name", "16", "1234567F1234") +
      row("610000004", "first", "16", "12A4567F1234") +      // third character a letter: no YJ
      row("610000004", "second", "16", "1234abcdefgh") +     // lower case after four digits: taken
      row("610000005", "short row", "16", "", 31) + "\"0\",\"Y\",\"610000006\",\"0\",\"n\",\"0\",\"0\",\"18\"\r\n";
  auto loaded = load_drug_master(dir.write("m.csv", csv));
  ASSERT_TRUE(loaded.has_value());
  ASSERT_TRUE(loaded->has_value());
  const DrugMaster& master = **loaded;
  std::vector<std::string> codes;
  for (const auto& [code, entry] : master) codes.push_back(code);
  // The header, the eight-digit code and the code with a letter are left out; the codes come out
  // in ascending order.
  EXPECT_EQ(codes, (std::vector<std::string>{"610000002", "610000003", "610000004", "610000005", "610000006"}));

  struct Expected {
    const char* code;
    const char* name;
    const char* unit;
    std::vector<std::string> yj;
  };
  const Expected expected[] = {
      {"610000002", "spaced code", "錠", {"1234567F1234"}},
      {"610000003", "later name", "g", {"1234567A0001", "1234567F1234"}},
      {"610000004", "first", "錠", {"1234abcdefgh"}},
      {"610000005", "short row", "錠", {}},
      {"610000006", "n", "包", {}},
  };
  for (const auto& e : expected) {
    const auto& entry = master.at(e.code);
    EXPECT_EQ(entry.drug_code, e.code);
    EXPECT_EQ(entry.drug_name, e.name) << e.code;
    EXPECT_EQ(entry.unit_name, e.unit) << e.code;
    EXPECT_EQ(entry.yj_codes, e.yj) << e.code;
  }
}

TEST(DrugMaster, Failures) {
  ScratchDir dir;
  const std::string good = row("610000001", "name", "16", "1234567F1234");
  const std::string plain_zip = write_zip(dir, "plain.zip", {{"readme.txt", "x"}});
  const std::string zip_named_csv = write_zip(dir, "zipped.csv", {{"m.csv", good}});
  // A folder named .csv exists but is not a file, so it gives read_failed rather than
  // file_not_found.
  std::filesystem::create_directories(dir.path() / "folder.csv");

  const std::string zip_message = "医薬品マスターZIPを解析できませんでした。";
  struct Case {
    const char* label;
    std::string path;
    std::optional<Error> error;
  };
  // Each error names the file without its folder, or unknown for an empty path. A .zip name is
  // read as an archive, so text beginning with PK fails as a ZIP.
  const Case cases[] = {
      {"empty path", "", Error{ErrorCode::file_not_found, "医薬品マスターが見つかりません。", "unknown"}},
      {"missing", (dir.path() / "none.csv").string(),
       Error{ErrorCode::file_not_found, "医薬品マスターが見つかりません。", "none.csv"}},
      {"folder", (dir.path() / "folder.csv").string(),
       Error{ErrorCode::read_failed, "医薬品マスターを読み取れませんでした。", "folder.csv"}},
      {"not a zip", dir.write("bad.zip", "PK not really"), Error{ErrorCode::parse_failed, zip_message, "bad.zip"}},
      {"zip without csv", plain_zip, Error{ErrorCode::parse_failed, zip_message, "plain.zip"}},
      {"undecidable bytes", dir.write("bad.csv", "\"\x82\"\r\n"),
       Error{ErrorCode::encoding_detection_failed, "医薬品マスターの文字コードを判定できませんでした。", "bad.csv"}},
      {"unclosed quote", dir.write("open.csv", good + "\"0\",\"Y\",\"610000002,x\r\n"),
       Error{ErrorCode::parse_failed, "医薬品マスターCSVを解析できませんでした。", "open.csv"}},
      // A ZIP named .csv is read as text: binary that decodes to no row, or fails.
      {"zip named csv", zip_named_csv, std::nullopt},
  };
  // When no error is expected the load may still fail; only a success is checked, and then it must
  // hold an empty master.
  for (const auto& c : cases) {
    auto loaded = load_drug_master(c.path);
    if (c.error) {
      ASSERT_FALSE(loaded.has_value()) << c.label;
      EXPECT_EQ(loaded.error(), *c.error) << c.label;
    } else if (loaded) {
      EXPECT_TRUE(loaded->has_value() && (*loaded)->empty()) << c.label;
    }
  }
  // No path at all succeeds with no master, whereas an empty path is file_not_found.
  auto none = load_drug_master(std::nullopt);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST(DrugMaster, ZipPicksTheFirstCsvEntryInAnyCase) {
  ScratchDir dir;
  const std::string first = row("610000001", "first csv", "16");
  const std::string second = row("610000002", "second csv", "16");
  // The first entry ending in .csv in any letter case is taken, here one inside a folder; b.csv is
  // never read, so the master holds one code.
  const std::string path = write_zip(dir, "MASTER.ZIP",
                                     {{"notes.txt", "not a master"}, {"sub/Y_ALL.CSV", first}, {"b.csv", second}});
  auto loaded = load_drug_master(path);
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  ASSERT_EQ((*loaded)->size(), 1u);
  EXPECT_EQ((*loaded)->begin()->second.drug_name, "first csv");
}

TEST(ZipArchive, CapsTheInflatedSize) {
  ScratchDir dir;
  const std::string zeros(1 << 20, '0');  // deflates to about a kilobyte
  const std::string path = write_zip(dir, "bomb.zip", {{"a.csv", zeros}});
  auto archive = ZipArchive::open(read_file(path).value());
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(archive->entry_count(), 1u);
  EXPECT_EQ(archive->entry_name(0), "a.csv");
  // The second argument caps the inflated size: exactly the size passes, one byte less gives
  // entry_too_large.
  EXPECT_EQ(archive->entry_content(0, zeros.size()), zeros);
  EXPECT_EQ(archive->entry_content(0, zeros.size() - 1), std::unexpected(ZipError::entry_too_large));
  // Index 1 is past the only entry, so both content and name give entry_failed.
  EXPECT_EQ(archive->entry_content(1, 10), std::unexpected(ZipError::entry_failed));
  EXPECT_EQ(archive->entry_name(1), std::unexpected(ZipError::entry_failed));

  // A damaged entry (its compressed bytes overwritten) fails to read.
  std::string bytes = read_file(path).value();
  // Bytes 40 to 59 are overwritten; if the archive still opens, its entry must fail to read, and
  // if it does not open the test passes as well.
  for (std::size_t i = 40; i < 60 && i < bytes.size(); ++i) bytes[i] = '\xFF';
  auto damaged = ZipArchive::open(bytes);
  if (damaged) {
    EXPECT_FALSE(damaged->entry_content(0, zeros.size()).has_value());
  }
}

TEST(DrugMaster, GeneratedMasterAsCsvAndZip) {
  const auto& set = testing::small_data_set();
  // Both forms of the same master must load to the same codes with the same name, unit and YJ
  // codes; the set's own fields name which codes hold a duplicate, an empty name, quotes and so
  // on.
  auto csv = load_drug_master((set.root / set.master.csv_path).string());
  auto zip = load_drug_master((set.root / set.master.zip_path).string());
  ASSERT_TRUE(csv.has_value() && csv->has_value());
  ASSERT_TRUE(zip.has_value() && zip->has_value());
  const DrugMaster& master = **csv;
  EXPECT_EQ(master.size(), set.master.distinct_codes);
  ASSERT_EQ((*zip)->size(), master.size());
  for (const auto& [code, entry] : master) {
    const auto& other = (*zip)->at(code);
    EXPECT_EQ(other.drug_name, entry.drug_name);
    EXPECT_EQ(other.unit_name, entry.unit_name);
    EXPECT_EQ(other.yj_codes, entry.yj_codes);
  }
  EXPECT_EQ(master.at(set.master.duplicate_code).yj_codes.size(), 2u);
  EXPECT_FALSE(master.at(set.master.empty_name_code).drug_name.empty());
  EXPECT_NE(master.at(set.master.quoted_name_code).drug_name.find("\"Ａ\""), std::string::npos);
  EXPECT_TRUE(master.at(set.master.selected_name_code).drug_name.ends_with("（選）"));
  const std::string& spaced = master.at(set.master.spaced_name_code).drug_name;
  EXPECT_NE(spaced.find("\u3000"), std::string::npos);
  // Ideographic spaces inside a name stay; those at either end are trimmed.
  EXPECT_FALSE(spaced.starts_with("\u3000") || spaced.ends_with("\u3000"));
  // Code 629999999 may be missing; if loaded, it must carry no YJ code.
  EXPECT_FALSE(master.contains("629999999") && !master.at("629999999").yj_codes.empty());
  for (const auto& missing : set.master.codes_missing_from_master) EXPECT_FALSE(master.contains(missing));
}

TEST(DrugMaster, RealPublishedMaster) {
  const auto dir = testing::realdata_dir();
  if (!dir) GTEST_SKIP() << "real data not beside the checkout";
  auto zip = load_drug_master((*dir / "drug_master" / "y_ALL20240321.zip").string());
  ASSERT_TRUE(zip.has_value() && zip->has_value());
  const DrugMaster& master = **zip;
  // The counts are those of the published file as this loader reads it; at most one YJ code per
  // code is expected below.
  EXPECT_EQ(master.size(), 19686u);
  std::size_t without_yj = 0;
  for (const auto& [code, entry] : master) {
    EXPECT_EQ(entry.yj_codes.size(), entry.yj_codes.empty() ? 0u : 1u);
    without_yj += entry.yj_codes.empty();
  }
  EXPECT_EQ(without_yj, 49u);

  auto extract = load_drug_master((*dir / "drug_master" / "y_ALL20240321_extract_cp932.csv").string());
  ASSERT_TRUE(extract.has_value() && extract->has_value());
  struct Expected {
    const char* code;
    const char* name_part;
    const char* unit;
    std::vector<std::string> yj;
  };
  const Expected expected[] = {
      {"610406079", "ガスター散２％", "g", {"2325003B2029"}},
      {"610408002", "\uFF0D", nullptr, {}},  // 0x817C: the full-width hyphen-minus
      {"630010021", "\uFF5E", nullptr, {}},  // 0x8160: the full-width tilde, not the wave dash
      {"630010001", "", "", {}},             // empty YJ field, unit code 0
      {"610444134", "", "", {"7990002B2036"}},  // unit code 0
  };
  for (const auto& e : expected) {
    ASSERT_TRUE((*extract)->contains(e.code)) << e.code;
    const auto& entry = (*extract)->at(e.code);
    EXPECT_NE(entry.drug_name.find(e.name_part), std::string::npos) << e.code;
    // Rows given no unit check only the name part and the agreement with the ZIP load.
    if (e.unit) {
      EXPECT_EQ(entry.unit_name, e.unit) << e.code;
      EXPECT_EQ(entry.yj_codes, e.yj) << e.code;
    }
    // The extract's rows are the published rows: both loads agree.
    EXPECT_EQ(master.at(e.code).drug_name, entry.drug_name);
    EXPECT_EQ(master.at(e.code).yj_codes, entry.yj_codes);
  }
  EXPECT_EQ((*extract)->at("630010001").yj_codes, std::vector<std::string>{});
}

// A unit code that is no whole number of the table only loses the unit name:
// the row and its name and YJ code still load.
TEST(DrugMaster, ExtremeUnitCodesLeaveTheRowWithoutAUnit) {
  ScratchDir dir;
  const char* extremes[] = {"1e308", "inf", "nan", "1e400", "12345678901234567890", "-16", "0", "16.5"};
  std::string csv;
  int n = 0;
  // Each row puts the odd value both as name and as unit code, under codes 610000100 to 610000107,
  // so the name shows the row loaded while its unit name stays empty.
  for (const char* unit : extremes) csv += row("61000010" + std::to_string(n++), unit, unit, "1234567F1234");
  auto loaded = load_drug_master(dir.write("m.csv", csv));
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  ASSERT_EQ((*loaded)->size(), std::size(extremes));
  n = 0;
  for (const char* unit : extremes) {
    const auto& entry = (**loaded).at("61000010" + std::to_string(n++));
    EXPECT_EQ(entry.drug_name, unit);
    EXPECT_EQ(entry.unit_name, "") << unit;
    EXPECT_EQ(entry.yj_codes, std::vector<std::string>{"1234567F1234"});
  }
}

}  // namespace
}  // namespace tavrel
