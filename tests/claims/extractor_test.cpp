/*
 * Tests extract_events and its parsing helpers on claims files written to a scratch directory. The
 * Extraction fixture fills the secret key with a fixed value, so expected patient, episode and
 * storage keys can be rebuilt with reference_hmac_hex from their message text. Extraction walks
 * each file line by line, and the state set by RE, CZ, SH and date-bearing lines is copied into
 * the events made from IY lines. Warnings are counted per file in a fixed order; unusable files
 * become errors without stopping the rest. Drug-master misses are counted once at the end.
 * normalize_extracted_events_for_storage then rekeys events under a storage tag.
 */
#include "claims/extractor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "claims/claims_test_support.hpp"
#include "claims/event_deduplication.hpp"
#include "claims/patient_key.hpp"
#include "support/reference_hmac.hpp"
#include "support/test_support.hpp"
#include "claims/event_positions_support.hpp"

namespace tavrel {
namespace {

using testing::reference_hmac_hex;

Date ymd(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

class Extraction : public ::testing::Test {
 protected:
  // A fixed key makes every identifier computed by the extractor reproducible through ref.
  void SetUp() override { key_.fill(7); }

  // Writes a claims file and answers its path.
  std::string claims_file(const std::string& name, std::string_view content) {
    return dir_.write(name, std::string(content));
  }

  // The master defaults to none, which is how a test sees the drug-master warning vanish.
  ExtractionResult extract(const std::vector<std::string>& paths, const std::optional<DrugMaster>& master = {}) {
    return extract_events(paths, master, key_);
  }
  // The events of one file made of the given lines.
  std::vector<InventoryEvent> events_of(const std::string& lines) {
    // Every call writes the same name f.cyo, so fallback keys built from the file label start with
    // "f.cyo".
    return extract({claims_file("f.cyo", lines)}).events;
  }

  // Rebuilds an expected keyed identifier from its message text with the fixture key.
  std::string ref(std::string_view message) const { return reference_hmac_hex(key_, message); }

  testing::ScratchDir dir_;
  SecretKey key_{};
};

TEST_F(Extraction, RecordStateAndKeyedIdentifiers) {
  // Eight lines but four events: only IY lines make events, while RE and CZ lines change the state
  // that later IY lines copy.
  const auto path = claims_file("a.cyo",
                                "IY,1,610000001,1,7\r\n"
                                "RE,1,1127,2026-04,患者A,19600101,20260410\r\n"
                                "CZ,1,2,3,4,14,6,7,8,20260412\r\n"
                                "IY,1,610000001,2\r\n"
                                "CZ,,,,,\r\n"
                                "IY,1,610000002,1\r\n"
                                "RE,2,1127,202605\r\n"
                                "IY,1,610000001,3,0,200,7\r\n");
  const auto r = extract({path});
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(r.processed_file_count, 1u);
  // line_count counts every line read, including those that make no event.
  EXPECT_EQ(r.line_count, 8u);
  ASSERT_EQ(r.events.size(), 4u);

  // Before any RE line: the file's initial keys, no month, no date.
  const auto initial = ref("a.cyo:unknown");
  EXPECT_EQ(r.events[0].patient_key, initial);
  EXPECT_EQ(r.events[0].episode_key, initial);
  EXPECT_FALSE(r.events[0].receipt_month.has_value());
  EXPECT_FALSE(r.events[0].dispensing_date.has_value());
  // With no CZ line in effect yet, the days supply comes from the IY line's own field.
  EXPECT_EQ(r.events[0].days_supply, 7);

  // The birth date lies too far from the claims month; the next date wins,
  // and the CZ line's date then replaces it.
  const auto patient = ref("患者A|19600101|20260410");
  EXPECT_EQ(r.events[1].patient_key, patient);
  // The episode key hashes the patient key, the month, and CZ fields 1 to 4 and 6 to 8. Field 5
  // (14) is the days supply and is left out.
  EXPECT_EQ(r.events[1].episode_key, ref("cz:" + patient + ":202604:1|2|3|4|6|7|8"));
  EXPECT_EQ(r.events[1].receipt_month, "202604");
  EXPECT_EQ(r.events[1].dispensing_date, ymd(2026, 4, 12));
  EXPECT_EQ(r.events[1].days_supply, 14);
  // Quantity 2 times the CZ days 14 gives 28.
  EXPECT_EQ(r.events[1].dispensed_quantity, 28.0);

  // A CZ line with blank pieces: the fallback material, and no days supply.
  EXPECT_EQ(r.events[2].episode_key, ref("cz:" + patient + ":fallback:202604:1:2"));
  EXPECT_EQ(r.events[2].dispensing_date, ymd(2026, 4, 12));
  // The blank CZ line also replaced the CZ days with none. This IY line has no days field of its
  // own, so the days supply stays unset.
  EXPECT_FALSE(r.events[2].days_supply.has_value());
  // With no days supply the quantity is the IY value 1 alone.
  EXPECT_EQ(r.events[2].dispensed_quantity, 1.0);

  // An RE line without patient material: the label and the RE ordinal. Its
  // month replaces the earlier one and the date is cleared.
  const auto second = ref("a.cyo:2");
  EXPECT_EQ(r.events[3].patient_key, second);
  EXPECT_EQ(r.events[3].episode_key, ref("re-fallback:" + second + ":202605:2"));
  EXPECT_EQ(r.events[3].receipt_month, "202605");
  EXPECT_FALSE(r.events[3].dispensing_date.has_value());
  EXPECT_EQ(r.events[3].days_supply, 7);  // 0 and 200 are passed over
  // Quantity 3 times the first usable days field, 7, gives 21.
  EXPECT_EQ(r.events[3].dispensed_quantity, 21.0);

  // Per-file counts: the first and last IY lines had no date (2), and the line after the blank CZ
  // had no days (1).
  ASSERT_EQ(r.warnings.size(), 2u);
  EXPECT_EQ(
      r.warnings[0],
      (InventoryWarning{InventoryWarningCode::inventory_unknown_date,
                        "受付日または調剤日を取得できない医薬品があります。対象行は安全側に倒します。", "a.cyo", 2}));
  EXPECT_EQ(r.warnings[1],
            (InventoryWarning{InventoryWarningCode::inventory_unknown_days_supply,
                              "処方日数を取得できない医薬品があります。対象行は安全側に倒します。", "a.cyo", 1}));
}

TEST_F(Extraction, ClaimsMonthOfEachReLine) {
  struct Case {
    const char* field;
    std::optional<std::string> month;
  };
  // Both month forms normalize to six digits after trimming; month 13, five digits and era-style
  // text give none.
  const Case cases[] = {
      {"202604", "202604"},     {"2026-04", "202604"},   {" 2026-04 ", "202604"},
      {"202613", std::nullopt}, {"20264", std::nullopt}, {"R0604", std::nullopt},
  };
  for (const auto& c : cases) {
    // A valid RE month comes first, so a missing result shows that the later RE line replaced it
    // instead of carrying it over.
    auto events = events_of(std::string("RE,1,1127,202601\nIY,1,D,1\nRE,1,1127,") + c.field + "\nIY,1,D,1\n");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].receipt_month, c.month) << c.field;  // never carried over
  }
  // An RE line too short to reach the month field still clears the month.
  auto short_re = events_of("RE,1,1127,202601\nRE,1\nIY,1,D,1\n");
  EXPECT_FALSE(short_re[0].receipt_month.has_value());
}

TEST_F(Extraction, DateSearch) {
  struct Case {
    const char* name;
    std::vector<std::string_view> fields;
    std::optional<std::string> month;
    std::optional<Date> expected;
  };
  // Fields are scanned in order, and the first that parses as a date within 370 days of the claims
  // month's first day is taken. For 202604, 2025-03-27 is 365 + 5 = 370 days before 2026-04-01 and
  // is accepted; 2025-03-26 is not. Six bare digits count years from 2018 (07 gives 2025), and an
  // invalid claims month rejects every field.
  const Case cases[] = {
      {"eight digits", {"IY", "20260412"}, std::nullopt, ymd(2026, 4, 12)},
      {"Reiwa era", {"R070401"}, "202504", ymd(2025, 4, 1)},
      {"Heisei era, lower case", {"h310430"}, std::nullopt, ymd(2019, 4, 30)},
      {"six digits from 2018", {"070401"}, std::nullopt, ymd(2025, 4, 1)},
      {"too far from the month, next field", {"20240101", " 20250402 "}, "202504", ymd(2025, 4, 2)},
      {"370 days before", {"20250327"}, "202604", ymd(2025, 3, 27)},
      {"371 days before", {"20250326"}, "202604", std::nullopt},
      {"370 days after", {"20270406"}, "202604", ymd(2027, 4, 6)},
      {"371 days after", {"20270407"}, "202604", std::nullopt},
      {"multi-byte era letter", {"令070401", "20260401"}, std::nullopt, ymd(2026, 4, 1)},
      {"other era letter", {"S640107"}, std::nullopt, std::nullopt},
      {"not a calendar date", {"20260230", "R070230"}, std::nullopt, std::nullopt},
      {"month not a real date", {"20260401"}, "202613", std::nullopt},
      {"nothing", {"RE", "1", "2026-04-01", "2026041"}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_date_in_row(c.fields, c.month), c.expected) << c.name;

  // A line before the first date-bearing line leaves the date unset until a
  // later line (of any type) gives one.
  auto events = events_of("YK,1,x\nIY,1,D,1\nSN,20260401\nIY,1,D,1\nHO,20260501\nIY,1,D,1\n");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_FALSE(events[0].dispensing_date.has_value());
  EXPECT_EQ(events[1].dispensing_date, ymd(2026, 4, 1));
  EXPECT_EQ(events[2].dispensing_date, ymd(2026, 4, 1));  // only while none is set
}

TEST_F(Extraction, PositiveWholeNumbers) {
  // Accepts an optional plus and trims ASCII and full-width spaces. Zero, negatives, fractions,
  // hex and values past INT64_MAX give none rather than wrapping.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"7", 7},
      {"+7", 7},
      {" 14\u3000", 14},
      {"0", std::nullopt},
      {"-3", std::nullopt},
      {"1.5", std::nullopt},
      {"", std::nullopt},
      {"+-1", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(parse_positive_i64(text), expected) << text;
}

TEST_F(Extraction, QuantityAndDaysSupply) {
  struct Case {
    const char* name;
    const char* lines;
    std::optional<double> quantity;
    std::optional<std::int64_t> days;
    bool missing_quantity;
  };
  // Quantity is the IY value times the days supply. The days come from the CZ line when one is in
  // effect, with no 180 cap; otherwise they come from the first usable IY field from index 4, so
  // 1.5 × 7 = 10.5 after 0 and 200 are skipped. 1e308 × 14 is not finite, so that quantity is
  // dropped and warned while the days stay.
  const Case cases[] = {
      {"quantity times CZ days", "CZ,1,2,3,4,14\nIY,1,D,2\n", 28.0, 14, false},
      {"CZ days beat the line's own", "CZ,1,2,3,4,14\nIY,1,D,2,7\n", 28.0, 14, false},
      {"CZ days above 180 still count", "CZ,1,2,3,4,300\nIY,1,D,1\n", 300.0, 300, false},
      {"first usable field from 4", "IY,1,D,1.5,0,200,7,9\n", 10.5, 7, false},
      {"no days: the quantity alone", "IY,1,D,2.5\n", 2.5, std::nullopt, false},
      {"zero is a quantity", "IY,1,D,0,14\n", 0.0, 14, false},
      {"negative", "IY,1,D,-1,14\n", std::nullopt, 14, true},
      {"letters", "IY,1,D,abc,14\n", std::nullopt, 14, true},
      {"not finite", "IY,1,D,inf,14\n", std::nullopt, 14, true},
      {"not a number", "IY,1,D,nan,14\n", std::nullopt, 14, true},
      {"product overflows", "IY,1,D,1e308,14\n", std::nullopt, 14, true},
      {"explicit plus and exponent", "IY,1,D,+2e1,3\n", 60.0, 3, false},
  };
  for (const auto& c : cases) {
    auto r = extract({claims_file("q.cyo", c.lines)});
    ASSERT_EQ(r.events.size(), 1u) << c.name;
    EXPECT_EQ(r.events[0].dispensed_quantity, c.quantity) << c.name;
    EXPECT_EQ(r.events[0].days_supply, c.days) << c.name;
    // Only whether a missing-quantity warning exists is checked, not its count.
    const bool warned = std::ranges::any_of(
        r.warnings, [](const auto& w) { return w.code == InventoryWarningCode::inventory_missing_quantity; });
    EXPECT_EQ(warned, c.missing_quantity) << c.name;
  }
  // The JSON writer never sees a quantity that is not finite.
  auto events = events_of("IY,1,D,1e308,14\n");
  EXPECT_FALSE(events[0].dispensed_quantity.has_value());
}

TEST_F(Extraction, AsNeededLines) {
  auto events = events_of(
      "RE,1,1127,202604,患者\n"
      "IY,1,610000001,1,7,,,,1\n"  // incompatible-mixture flag: not as needed
      "IY,1,610000002,1,7,頓服\n"
      "IY,1,610000003,1,7,Prn\n"
      "SH,1,3\n"  // 屯服 group
      "CZ,1,2,3,4,1\n"
      "IY,1,610000004,1\n"
      "SH,2, 1 \n"  // 内服 group
      "IY,1,610000005,1\n"
      "SH,3,3\n"
      "RE,2,1127,202604,患者B\n"  // a new patient ends the group
      "IY,1,610000006,1\n");
  std::vector<std::string> usage;
  for (const auto& e : events) {
    usage.push_back(e.usage_type);
    // is_prn_candidate must agree with usage_type on every event.
    EXPECT_EQ(e.is_prn_candidate, e.usage_type == "prn");
  }
  // Trace: a later flag field stays scheduled; the usage text on the second and third IY lines
  // makes them prn. SH value 3 makes the next IY prn across the CZ line, SH value 1 (trimmed)
  // returns to scheduled, and the RE line ends the last SH 3 group.
  EXPECT_EQ(usage, (std::vector<std::string>{"scheduled", "prn", "prn", "prn", "scheduled", "scheduled"}));
}

TEST_F(Extraction, DrugLineOrdinalsCountSinceTheLastReLine) {
  auto events = events_of(
      "RE,1,1127,202604,患者\nIY,1,D,1\nCZ,1,2\nIY,1,D,1\nIY,1,E,1\nIY,1,,1\nIY,1,D,1\nIY,1,,1\n"
      "RE,2,1127,202604,患者\nIY,1,D,1\n");
  std::vector<std::uint64_t> ordinals;
  for (const auto& e : events) ordinals.push_back(e.drug_line_ordinal);
  // Ordinals count IY lines per drug code since the last RE line. D gets 1, 2 and 3 across the CZ
  // line, E gets 1, empty codes count 1 and 2 among themselves, and the next RE resets D to 1.
  EXPECT_EQ(ordinals, (std::vector<std::uint64_t>{1, 2, 1, 1, 3, 2, 1}));
}

TEST_F(Extraction, DrugMasterAndClassification) {
  DrugMaster master;
  // The entry supplies name, unit and YJ codes; the event's eye-drop, topical and chronic flags
  // follow from it.
  master.emplace("620000001", DrugMasterEntry{"620000001", "キサラタン点眼液", "mL", {"1319760Q1037"}});
  const auto first = claims_file("a.cyo", "IY,1,620000001,2.5\nIY,1,699999999,1\nIY,1,,1\n");
  const auto second = claims_file("b.cyo", "IY,1,699999999,1\nIY,1,688888888,1\n");
  auto r = extract({first, second}, master);
  ASSERT_EQ(r.events.size(), 5u);
  EXPECT_EQ(r.events[0].drug_name, "キサラタン点眼液");
  EXPECT_EQ(r.events[0].unit, "mL");
  EXPECT_EQ(r.events[0].yj_codes, std::vector<std::string>{"1319760Q1037"});
  EXPECT_EQ(r.events[0].dosage_form, "eye_drop");
  EXPECT_TRUE(r.events[0].is_topical && r.events[0].chronic_eye_drop_candidate && r.events[0].is_chronic_candidate);
  EXPECT_FALSE(r.events[0].is_internal_medicine);
  // A code absent from the master gets an empty name and unknown form, yet still counts as
  // internal medicine.
  EXPECT_EQ(r.events[1].drug_name, "");
  EXPECT_EQ(r.events[1].dosage_form, "unknown");
  EXPECT_TRUE(r.events[1].is_internal_medicine);
  // Two distinct missing codes over both files, counted once, at the end.
  ASSERT_FALSE(r.warnings.empty());
  // 699999999 appears in both files but counts once, 688888888 adds one, and the empty code is not
  // counted: 2, with no file name.
  EXPECT_EQ(r.warnings.back(),
            (InventoryWarning{InventoryWarningCode::drug_master_not_found,
                              "医薬品マスターに存在しない薬剤コードがあります。薬剤名と単位は空欄で表示します。",
                              std::nullopt, 2}));
  auto without = extract({first, second});
  EXPECT_TRUE(std::ranges::none_of(
      without.warnings, [](const auto& w) { return w.code == InventoryWarningCode::drug_master_not_found; }));
}

TEST_F(Extraction, LineProblemsReportedPerFileInOrder) {
  const auto a = claims_file("a.cyo",
                             "RE,1,1127,202604,患者\n"
                             "\n"                // blank line: unsupported
                             " ,x\n"             // blank record type: unsupported
                             "IY,1,D\n"          // too few fields: unsupported
                             "IY,1,,x\n"         // empty code, no date, no days, no quantity
                             "ZZ,1\n"            // unknown types are skipped without a count
                             " IY ,1,E,1,7\n");  // record types are trimmed
  const auto b = claims_file("b.cyo", "IY,1,D,1,7,20260401\n");
  auto r = extract({a, b});
  // Seven lines in a.cyo and one in b.cyo give 8; the blank line counts too.
  EXPECT_EQ(r.line_count, 8u);
  // Events come from "IY,1,,x", the trimmed " IY " line and the line in b.cyo.
  ASSERT_EQ(r.events.size(), 3u);
  EXPECT_EQ(r.events[1].drug_code, "E");
  using W = InventoryWarningCode;
  std::vector<std::pair<W, std::uint64_t>> seen;
  for (const auto& w : r.warnings) {
    // Every warning names a.cyo; b.cyo's line carries drug, quantity, days and date, so it adds
    // none.
    EXPECT_EQ(w.file_name, "a.cyo");
    seen.emplace_back(w.code, w.count.value_or(0));
  }
  // Warnings follow a fixed order of kinds, not line order. Neither a.cyo event has a date,
  // because the RE line holds none, hence 2; only "IY,1,,x" lacks days and quantity.
  EXPECT_EQ(seen, (std::vector<std::pair<W, std::uint64_t>>{{W::unsupported_line_format, 3},
                                                            {W::inventory_missing_drug_code, 1},
                                                            {W::inventory_unknown_date, 2},
                                                            {W::inventory_unknown_days_supply, 1},
                                                            {W::inventory_missing_quantity, 1}}));
  EXPECT_EQ(r.warnings[0].message, "CSV行として解析できない行があります。対象行は予測に使いません。");
  EXPECT_EQ(r.warnings[1].message, "薬剤コードが空欄の医薬品レコードがあります。");
  EXPECT_EQ(r.warnings[4].message, "数量を取得できない医薬品があります。予測需要は0として扱います。");
}

TEST_F(Extraction, UnusableFilesBecomeErrorsAndTheRestIsRead) {
  auto empty = extract({});
  // No paths: nothing read, nothing reported, and both counts stay zero.
  EXPECT_TRUE(empty.events.empty() && empty.warnings.empty() && empty.errors.empty());
  EXPECT_EQ(empty.processed_file_count, 0u);
  EXPECT_EQ(empty.line_count, 0u);

  const auto wrong = claims_file("list.txt", "IY,1,D,1\n");
  const auto missing = (dir_.path() / "gone.cyo").string();
  std::filesystem::create_directories(dir_.path() / "folder.cyo");
  const auto folder = (dir_.path() / "folder.cyo").string();
  const auto garbled = claims_file("bad.CYO", "IY,1,\xFF\xFE\xFD\x80,1\n");
  const auto good = claims_file("good.cyo", "IY,1,D,1\nIY,1,D,1");
  // Each unusable file becomes one error naming just its file name, in selection order, and the
  // good file is still read.
  auto r = extract({wrong, missing, folder, garbled, good});
  // bad.CYO passes the extension check, so the extension match ignores case; it fails later at
  // encoding detection.
  EXPECT_EQ(r.errors,
            (std::vector<Error>{
                {ErrorCode::invalid_extension, ".cyoファイルのみ選択できます。", "list.txt"},
                {ErrorCode::file_not_found, "ファイルが見つかりません。", "gone.cyo"},
                {ErrorCode::read_failed, "ファイルを読み取れませんでした。", "folder.cyo"},
                {ErrorCode::encoding_detection_failed, "文字コードを判定できませんでした。", "bad.CYO"},
            }));
  EXPECT_EQ(r.processed_file_count, 1u);
  EXPECT_EQ(r.line_count, 2u);  // a last line without a line feed counts
  EXPECT_EQ(r.events.size(), 2u);
}

TEST_F(Extraction, ShiftJisFile) {
  // RE,1,1127,202604,山田　花子 / IY,1,610000001,1,7,頓服 in CP932 with CR LF.
  const auto path = claims_file("sjis.cyo",
                                "RE,1,1127,202604,\x8E"
                                "R\x93"
                                "c\x81"
                                "@\x89"
                                "\xD4"
                                "\x8E"
                                "q\r\nIY,1,610000001,1,7,\x93"
                                "\xDA"
                                "\x95"
                                "\x9E"
                                "\r\n");
  auto r = extract({path});
  ASSERT_EQ(r.events.size(), 1u);
  // CR LF endings give two lines, not four.
  EXPECT_EQ(r.line_count, 2u);
  // The full-width space inside the name is kept; only the ends are trimmed.
  EXPECT_EQ(r.events[0].patient_key, ref("山田　花子"));
  EXPECT_EQ(r.events[0].usage_type, "prn");
}

TEST_F(Extraction, MaterialOfReAndCzLines) {
  using Views = std::vector<std::string_view>;
  // Twenty single-space fields; only those set below carry text.
  Views re(20, " ");
  re[0] = "RE";
  re[4] = " 氏名 ";
  re[9] = "\u3000番号";
  re[16] = "last";
  re[17] = "beyond";
  Views material{"left over"};
  // Earlier contents are cleared first, and fields are trimmed of ASCII and full-width spaces.
  // Blank fields are skipped, so only indices 4, 9 and 16 contribute, and index 17 is not read.
  patient_material_from_re(re, material);
  EXPECT_EQ(material, (Views{"氏名", "番号", "last"}));
  auto of_cz = [&](const Views& fields) {
    cz_identity_material(fields, material);
    return material;
  };
  // CZ material takes fields from index 1 and keeps empty ones as empty text. Index 5 and anything
  // past index 8 are left out, and a bare "CZ" gives nothing.
  EXPECT_EQ(of_cz({"CZ", "1", "", "3"}), (Views{"1", "", "3"}));
  EXPECT_EQ(of_cz({"CZ", "1", "2", "3", "4", "skip", "6", "7", "8", "9"}), (Views{"1", "2", "3", "4", "6", "7", "8"}));
  EXPECT_TRUE(of_cz({"CZ"}).empty());

  // Two blank RE lines in one file are two patients.
  auto events = events_of("RE,1\nIY,1,D,1\nRE,1\nIY,1,D,1\n");
  // Blank RE lines fall back to the file label and the RE ordinal, so each one gets its own
  // patient.
  EXPECT_EQ(events[0].patient_key, ref("f.cyo:1"));
  EXPECT_EQ(events[1].patient_key, ref("f.cyo:2"));
  // The fallback episode joins the hashed patient key, an empty month and the RE ordinal.
  EXPECT_EQ(events[0].episode_key, ref("re-fallback:" + ref("f.cyo:1") + "::1"));
  // CZ pieces 1, empty and 3.
  auto cz = events_of("RE,1,1127,202604,患者\nCZ,1,,3\nIY,1,D,1\n");
  // The empty CZ piece stays as empty text between the pipes.
  EXPECT_EQ(cz[0].episode_key, ref("cz:" + ref("患者") + ":202604:1||3"));
}

TEST_F(Extraction, StorageRekeying) {
  auto events = events_of("RE,1,1127,202604,患者,20260410\nCZ,1,2,3,4,14\nIY,1,D,2\nIY,1,D,2\n");
  ASSERT_EQ(events.size(), 2u);
  const auto patient = events[0].patient_key.str();
  const auto episode = events[0].episode_key.str();
  // Each key is replaced by an HMAC over a versioned storage tag, a kind label and the old value,
  // and content and identity keys are filled in.
  normalize_extracted_events_for_storage(events, key_);

  const std::string tag = "inventory-prediction-storage:v1:";
  const auto stored_patient = ref(tag + "patient:" + patient);
  const auto stored_episode = ref(tag + "episode:" + episode);
  EXPECT_EQ(events[0].patient_key, stored_patient);
  EXPECT_EQ(events[0].episode_key, stored_episode);
  // Content material: stored patient key, month, the RE line's date, drug, CZ days 14 and quantity
  // 2 × 14 written as 28.000000.
  EXPECT_EQ(events[0].content_key, ref(tag + "event:" + stored_patient + "|202604|2026-04-10|D|14|28.000000"));
  // The identity ends in the drug line ordinal, so two lines of one drug get distinct identities
  // while sharing one content key.
  EXPECT_EQ(events[0].identity_key, ref(tag + "event-identity:" + stored_patient + ":" + stored_episode + ":D:1"));
  EXPECT_EQ(events[1].identity_key, ref(tag + "event-identity:" + stored_patient + ":" + stored_episode + ":D:2"));
  EXPECT_EQ(events[1].content_key, events[0].content_key);
  EXPECT_EQ(events[0].drug_code, "D");
  EXPECT_EQ(events[0].dispensed_quantity, 28.0);

  // Two lines of one drug in one prescription are two dispensings.
  std::vector<InventoryWarning> warnings;
  EXPECT_EQ(testing::deduplicated_events(events, warnings).size(), 2u);
  EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace tavrel
