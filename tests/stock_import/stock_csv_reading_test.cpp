/*
 * Checks the reading of stock CSV files. validate_stock_csv_path checks existence and extension.
 * read_stock_csv detects the encoding, sniffs the delimiter, splits the cells, keys each row by
 * header and hashes the raw bytes. It returns errors or warnings that carry the bare file name.
 * Delimiter scoring, header normalisation and header signatures are also checked on their own.
 * Each fixture test writes its bytes into a fresh temporary directory that is removed afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "stock_import/csv_sniffer.hpp"
#include "support/test_support.hpp"

namespace tavrel::stock_import {
namespace {

namespace fs = std::filesystem;

class StockCsvFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::make_temp_dir("tavrel-stock-read"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& name, const std::string& bytes) {
    auto path = dir_ / name;
    // Binary mode lets the bytes, including CR LF and invalid sequences, reach the reader
    // unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path dir_;
};

TEST_F(StockCsvFiles, PathCheck) {
  struct Case {
    const char* name;
    bool create;
    std::optional<ErrorCode> error;
  };
  // Extensions match in any case. A name that is only ".csv", or one that ends in ".bak", has no
  // extension that counts. A missing file reports not found even when its extension is wrong.
  const Case cases[] = {
      {"stock.CSV", true, std::nullopt},
      {"stock.TxT", true, std::nullopt},
      {"stock.tsv", true, std::nullopt},
      {"stock", true, ErrorCode::invalid_extension},
      {".csv", true, ErrorCode::invalid_extension},
      {"stock.xlsx", true, ErrorCode::invalid_extension},
      {"stock.csv.bak", true, ErrorCode::invalid_extension},
      {"missing.xlsx", false, ErrorCode::file_not_found},
  };
  for (const auto& c : cases) {
    // Files are created unless the case checks a missing path.
    auto path = c.create ? write(c.name, "a,b\n1,2\n") : dir_ / c.name;
    auto r = validate_stock_csv_path(path);
    if (!c.error) {
      EXPECT_TRUE(r.has_value()) << c.name;
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().code, *c.error) << c.name;
    // Errors carry the bare name, not the path.
    EXPECT_EQ(r.error().file_name, c.name);
    EXPECT_EQ(r.error().message, *c.error == ErrorCode::file_not_found
                                     ? "ファイルが見つかりません。"
                                     : "現在庫CSVは .csv / .tsv / .txt を選択してください。");
  }
}

TEST_F(StockCsvFiles, ReadFailures) {
  // A directory named like a CSV fails with a read error.
  fs::create_directories(dir_ / "folder.csv");
  auto folder = read_stock_csv(dir_ / "folder.csv");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), (Error{ErrorCode::read_failed, "現在庫CSVを読み取れませんでした。", "folder.csv"}));

  auto empty = read_stock_csv(write("empty.csv", ""));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(),
            (Error{ErrorCode::parse_failed, "現在庫CSVのヘッダー行を取得できませんでした。", "empty.csv"}));
  // With no lines at all, the delimiter falls back to semicolon.
  EXPECT_EQ(sniff_delimiter("").label, "セミコロン");

  // A lone Shift_JIS lead byte at the end fits no encoding.
  auto broken = read_stock_csv(write("broken.csv", "a,b\n\x82"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, ErrorCode::encoding_detection_failed);
  EXPECT_EQ(broken.error().message, "現在庫CSVの文字コードを判定できませんでした。");
}

TEST_F(StockCsvFiles, HeaderOnlyFileReadsWithOneWarning) {
  auto r = read_stock_csv(write("header.csv", "薬品名,在庫数,単位\r\n"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->rows.empty());
  ASSERT_EQ(r->warnings.size(), 1u);
  // A header-only file still succeeds, with no rows and one warning.
  EXPECT_EQ(r->warnings[0], (SafeWarning{WarningCode::file_skipped, "現在庫CSVにデータ行がありません。", std::nullopt,
                                         "header.csv", std::nullopt}));
}

TEST_F(StockCsvFiles, ShiftJisTabFileAndHashes) {
  // 医薬品名 TAB 現在庫 TAB 単位 / アムロジピン錠 TAB 12 TAB 錠, in CP932.
  const std::string sjis =
      "\x88\xe3\x96\xf2\x95\x69\x96\xbc\t\x8c\xbb\x8d\xdd\x8c\xc9\t\x92\x50\x88\xca\r\n"
      "\x83\x41\x83\x80\x83\x8d\x83\x57\x83\x73\x83\x93\x8f\xf9\t12\t\x8f\xf9\r\n";
  auto r = read_stock_csv(write("zaiko.TSV", sjis));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->file_name, "zaiko.TSV");
  EXPECT_EQ(r->encoding, "cp932");
  EXPECT_EQ(r->delimiter, '\t');
  EXPECT_EQ(r->delimiter_label, "タブ");
  EXPECT_EQ(r->headers, (std::vector<std::string>{"医薬品名", "現在庫", "単位"}));
  ASSERT_EQ(r->rows.size(), 1u);
  EXPECT_EQ(r->rows[0], (StockRow{{"医薬品名", "アムロジピン錠"}, {"現在庫", "12"}, {"単位", "錠"}}));
  EXPECT_TRUE(r->warnings.empty());
  // The file hash covers the raw bytes, so the UTF-8 copy below hashes differently. Its header
  // signature is taken from the decoded headers, so it matches.
  EXPECT_EQ(r->source_file_hash, hex_digest(sha256(sjis)));
  EXPECT_EQ(r->source_file_hash.size(), 64u);

  // The same text in UTF-8: another file hash, the same header signature.
  auto utf8 = read_stock_csv(write("zaiko.txt", "医薬品名\t現在庫\t単位\nアムロジピン錠\t12\t錠\n"));
  ASSERT_TRUE(utf8);
  EXPECT_EQ(utf8->encoding, "utf-8");
  EXPECT_NE(utf8->source_file_hash, r->source_file_hash);
  EXPECT_EQ(utf8->header_signature, r->header_signature);
}

TEST_F(StockCsvFiles, CellsRowsAndHeaders) {
  // The input holds two byte-order marks (one inside a header), a quoted comma, a record of ASCII
  // and ideographic spaces, a short row and a long row.
  const std::string text =
      "\xEF\xBB\xBF\xEF\xBB\xBF薬品名,\xEF\xBB\xBF 在庫,在庫数,在庫数\n"
      "\"A, quoted\",1,2,3\n"
      " 　 , , , \n"
      "short\n"
      "long,1,2,3,4,5\n";
  auto r = read_stock_csv(write("cells.csv", text));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->encoding, "utf-8-bom");
  // Trimming comes before the mark is stripped: the space after it stays.
  EXPECT_EQ(r->headers, (std::vector<std::string>{"薬品名", " 在庫", "在庫数", "在庫数"}));
  ASSERT_EQ(r->rows.size(), 3u);  // the blank record is dropped without a warning
  // With "在庫数" appearing twice, the row keeps the later column's value, 3.
  EXPECT_EQ(r->rows[0], (StockRow{{"薬品名", "A, quoted"}, {" 在庫", "1"}, {"在庫数", "3"}}));
  // Missing cells read as empty strings.
  EXPECT_EQ(r->rows[1], (StockRow{{"薬品名", "short"}, {" 在庫", ""}, {"在庫数", ""}}));
  // Cells beyond the header count are dropped.
  EXPECT_EQ(r->rows[2], (StockRow{{"薬品名", "long"}, {" 在庫", "1"}, {"在庫数", "3"}}));
  EXPECT_TRUE(r->warnings.empty());
}

TEST(DelimiterSniffing, Table) {
  struct Case {
    const char* label;
    std::string text;
    char delimiter;
  };
  std::string twenty_tabs;
  for (int i = 0; i < 20; ++i) twenty_tabs += "a\tb\tc;d\n";
  std::string window;  // 20 semicolon lines, then commas that come too late
  for (int i = 0; i < 20; ++i) window += "a;b\n\n  \n";
  for (int i = 0; i < 30; ++i) window += "a,b,c,d\n";
  // Ties go to semicolon before tab and tab before comma. Blank and whitespace-only lines are
  // skipped before the twenty-line limit applies.
  const Case cases[] = {
      {"comma 303 beats tab 302", "a,b,c\na,b,c\na,b,c\na\tb\na\tb\na\tb\n", ','},
      {"equal comma and tab go to tab", "a,b\na\tb\n", '\t'},
      {"semicolon wins a tie", "a;b\na\tb\n", ';'},
      {"nothing at all is semicolon", "abc\ndef\n", ';'},
      {"only semicolons", "a;b;c\n1;2;3\n", ';'},
      {"tab 3 fields beat semicolon 2, both 20 lines", twenty_tabs, '\t'},
      {"only the first 20 non-blank lines count", window, ';'},
      {"quoted commas count by byte", "\"a,b\";c;d\n\"x,y\";z;w\n", ';'},
      {"crlf lines", "a,b\r\nc,d\r\n", ','},
  };
  for (const auto& c : cases) {
    auto s = sniff_delimiter(c.text);
    EXPECT_EQ(s.delimiter, c.delimiter) << c.label;
    EXPECT_EQ(s.label, delimiter_label(c.delimiter)) << c.label;
  }
}

TEST(DelimiterSniffing, Scores) {
  using Lines = std::vector<std::string_view>;
  // The figures read as 100 for each line with as many fields as the first line holding the
  // delimiter, plus that field count. Three lines of three give 303, four lines of five give 405,
  // and "a,b" alone gives 102.
  EXPECT_EQ(delimiter_score(',', Lines{"a,b,c", "a,b,c", "a,b,c", "x", "y"}), 303u);
  EXPECT_EQ(delimiter_score(',', Lines{"a,b,c,d,e", "a,b,c,d,e", "a,b,c,d,e,f", "a,b,c,d,e", "a,b,c,d,e"}), 405u);
  EXPECT_EQ(delimiter_score(',', Lines{"none", "a,b"}), 2u + 100u);
  // No lines score zero.
  EXPECT_EQ(delimiter_score('\t', Lines{}), 0u);
  // A quoted comma makes the field count differ from the first line's.
  EXPECT_EQ(delimiter_score(',', Lines{"a,b", "\"x,y\",z"}), 102u);
}

TEST(HeaderSignature, Normalisation) {
  // The byte-order mark and surrounding spaces go, ASCII letters are lower-cased, and an
  // ideographic space inside becomes an ASCII one.
  EXPECT_EQ(normalize_header(" \xEF\xBB\xBFYJ　Code "), "yj code");
  EXPECT_EQ(normalize_header("ＹＪコード"), "ＹＪコード");  // full-width letters stay
  const auto base = header_signature({"YJコード", "在庫数"});
  EXPECT_EQ(header_signature({" yjコード\t", "在庫数"}), base);
  // Headers are joined with "|" before hashing, so one header "a|b" signs the same as the two
  // headers "a" and "b".
  EXPECT_EQ(header_signature({"a|b"}), header_signature({"a", "b"}));
  // Header order changes the signature.
  EXPECT_NE(header_signature({"在庫数", "YJコード"}), base);
  EXPECT_EQ(base.size(), 64u);
  // The well-known SHA-256 digest of empty input confirms the hashing itself.
  EXPECT_EQ(hex_digest(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace tavrel::stock_import
