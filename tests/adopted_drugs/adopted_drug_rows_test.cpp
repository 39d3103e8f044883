/*
 * Tests the stages that build adopted-drug rows: month parsing, judgement-period labels, building
 * rows from parsed claims files, merging them with saved rows, and keeping one row per YJ code.
 * The small helpers build usages, files and rows, and reduce warnings to their code and count so
 * the comparisons stay short.
 */
#include <gtest/gtest.h>

#include "adopted_drugs/anonymizer.hpp"

namespace tavrel {
namespace {

// DrugUsage takes the quantity before the month; the helper puts the quantity last so it can
// default to none.
DrugUsage usage(std::string code, std::optional<std::string> month, std::string file,
                std::optional<double> quantity = std::nullopt) {
  return DrugUsage{std::move(code), quantity, std::move(month), std::move(file)};
}

ParsedReceiptFile file_of(std::string name, std::vector<DrugUsage> usages) {
  ParsedReceiptFile f;
  f.file_name = std::move(name);
  f.drug_usages = std::move(usages);
  return f;
}

// By default a row has empty months, one source file and no quantity.
AdoptedDrugRow row(std::string code, std::vector<std::string> yj, std::string name, std::string first = "",
                   std::string last = "", std::uint64_t files = 1, std::optional<double> quantity = std::nullopt) {
  AdoptedDrugRow r;
  r.drug_code = std::move(code);
  r.yj_codes = std::move(yj);
  r.drug_name = std::move(name);
  r.first_seen_month = std::move(first);
  r.last_seen_month = std::move(last);
  r.source_file_count = files;
  r.total_dispensed_quantity = quantity;
  return r;
}

std::vector<std::pair<WarningCode, std::optional<std::uint64_t>>> codes(const std::vector<SafeWarning>& ws) {
  std::vector<std::pair<WarningCode, std::optional<std::uint64_t>>> out;
  for (const auto& w : ws) out.emplace_back(w.code, w.count);
  return out;
}

// Accepted forms are six digits or YYYY-MM, with spaces trimmed. Slashes, month 13 or 00,
// full-width digits, five digits and the empty text are all rejected.
TEST(AdoptedDrugMonths, NormalizeYearMonth) {
  struct Case {
    const char* text;
    std::optional<std::pair<std::int32_t, std::uint32_t>> expected;
  };
  const Case cases[] = {
      {"202403", std::pair{2024, 3u}},
      {"2024-03", std::pair{2024, 3u}},
      {" 202412 ", std::pair{2024, 12u}},
      {"2024/03", std::nullopt},
      {"202413", std::nullopt},
      {"２０２４０３", std::nullopt},
      {"20240", std::nullopt},
      {"", std::nullopt},
      {"202400", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_yyyymm(c.text), c.expected) << c.text;
}

// The span counts both ends: 202412 to 202502 is 3 months and 202401 to 202406 is 6, but 202401 to
// 202407 is 7 and gives "それ以上". A reversed span gives 1 month, and an unreadable or empty month
// gives "期間不明".
TEST(AdoptedDrugMonths, JudgementPeriodLabels) {
  struct Case {
    const char* first;
    const char* last;
    const char* label;
  };
  const Case cases[] = {
      {"202412", "202502", "直近3か月"}, {"202401", "202406", "直近6か月"}, {"202401", "202407", "それ以上"},
      {"202401", "202401", "直近1か月"}, {"202405", "202402", "直近1か月"}, {"bad", "202401", "期間不明"},
      {"202401", "", "期間不明"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judgement_period_for_rows({row("1", {}, "", c.first, c.last)}), c.label) << c.first << "-" << c.last;
  }
  EXPECT_EQ(judgement_period_for_rows({}), "期間不明");
  // An invalid first month is skipped; the other row still gives a span.
  EXPECT_EQ(judgement_period_for_rows({row("1", {}, "", "x", "202403"), row("2", {}, "", "202402", "202402")}),
            "直近3か月");
}

// Both files share the name "a.cyo", yet drug 610000001 still counts one source file. Its
// quantities add to 2.0 + 1.5 = 3.5, and its months run from 202401 to 202403. Code 699999999 is
// not in the master, so it keeps an empty name, gets no quantity, and raises drug_master_not_found
// once.
TEST(AdoptedDrugStages, BuildFromClaimsFiles) {
  DrugMaster master;
  master["610000001"] = DrugMasterEntry{"610000001", "薬A", "錠", {"1111001F1011"}};
  const std::vector<ParsedReceiptFile> files = {
      file_of("a.cyo",
              {usage("610000001", "202403", "a.cyo", 2.0), usage("610000001", "202401", "a.cyo", 1.5),
               usage("699999999", "202402", "a.cyo"), usage("", std::nullopt, "a.cyo"), usage("", "202402", "a.cyo")}),
      file_of("a.cyo", {usage("610000001", "202402", "a.cyo")}),  // same base name in another folder
  };
  auto built = build_adopted_drug_rows(files, master, true, "1.2.3");
  // The two usages with no code, one without a month and one in 202402, stay separate rows and are
  // sorted after the coded rows.
  ASSERT_EQ(built.rows.size(), 4u);  // two empty-code rows stay apart, after the codes
  const auto& a = built.rows[0];
  EXPECT_EQ(built.rows[2].drug_code, "");
  EXPECT_EQ(built.rows[3].drug_code, "");
  EXPECT_EQ(built.rows[3].first_seen_month, "202402");
  EXPECT_EQ(a.drug_code, "610000001");
  EXPECT_EQ(a.drug_name, "薬A");
  EXPECT_EQ(a.yj_codes, std::vector<std::string>{"1111001F1011"});
  EXPECT_EQ(a.first_seen_month, "202401");
  EXPECT_EQ(a.last_seen_month, "202403");
  EXPECT_EQ(a.source_file_count, 1u);
  EXPECT_EQ(a.total_dispensed_quantity, 3.5);
  EXPECT_EQ(a.judgement_period, "直近3か月");
  EXPECT_EQ(a.generated_by, "TavrelOrrin");
  EXPECT_EQ(built.rows[1].drug_code, "699999999");
  EXPECT_EQ(built.rows[1].drug_name, "");
  EXPECT_FALSE(built.rows[1].total_dispensed_quantity.has_value());
  using W = WarningCode;
  EXPECT_EQ(codes(built.warnings), (std::vector<std::pair<W, std::optional<std::uint64_t>>>{
                                       {W::drug_master_not_found, 1}, {W::duplicate_drug_merged, 2}}));

  // With no master and quantity statistics off, each of the two conditions gives a warning that
  // has no count.
  auto no_master = build_adopted_drug_rows({}, std::nullopt, false, "1.2.3");
  EXPECT_TRUE(no_master.rows.empty());
  EXPECT_EQ(codes(no_master.warnings),
            (std::vector<std::pair<W, std::optional<std::uint64_t>>>{{W::drug_master_not_configured, std::nullopt},
                                                                     {W::quantity_stats_disabled, std::nullopt}}));
}

// B appears in both sets: the months merge to 202401 through 202404 (the saved "bad" last month is
// ignored), the files add to 1 + 2 = 3, the quantities to 4 + 1 = 5, and the saved YJ code is
// kept. The blank current row claims 0 files.
TEST(AdoptedDrugStages, MergeWithSavedRows) {
  const std::vector<AdoptedDrugRow> current = {row("620000002", {}, "薬B（選）", "202403", "202404", 1, 4.0),
                                               row("", {}, "", "", "", 0)};
  const std::vector<AdoptedDrugRow> saved = {row("620000002", {"2222"}, "薬B", "202401", "bad", 2, 1.0),
                                             row("610000001", {}, "薬A", "", "")};
  auto merged = merge_adopted_drug_rows(current, saved, true, "1.2.3");
  ASSERT_EQ(merged.rows.size(), 3u);
  EXPECT_EQ(merged.rows[0].drug_code, "");
  EXPECT_EQ(merged.rows[0].source_file_count, 1u);  // at least 1
  EXPECT_EQ(merged.rows[1].drug_code, "610000001");
  const auto& b = merged.rows[2];
  EXPECT_EQ(b.drug_name, "薬B");  // the unmarked name wins
  EXPECT_EQ(b.first_seen_month, "202401");
  EXPECT_EQ(b.last_seen_month, "202404");
  EXPECT_EQ(b.source_file_count, 3u);
  EXPECT_EQ(b.total_dispensed_quantity, 5.0);
  EXPECT_EQ(b.yj_codes, std::vector<std::string>{"2222"});
  using W = WarningCode;
  // Both saved rows are counted as merged conversion data; only B is counted as a duplicate.
  EXPECT_EQ(codes(merged.warnings), (std::vector<std::pair<W, std::optional<std::uint64_t>>>{
                                        {W::saved_conversion_data_merged, 2}, {W::duplicate_drug_merged, 1}}));

  // Without saved rows the current rows pass unchanged.
  auto unchanged = merge_adopted_drug_rows(current, {}, true, "1.2.3");
  EXPECT_EQ(unchanged.rows, current);
  EXPECT_TRUE(unchanged.warnings.empty());
  // Quantity statistics off: no quantity even when saved rows carry one.
  for (const auto& r : merge_adopted_drug_rows(current, saved, false, "1.2.3").rows) {
    EXPECT_FALSE(r.total_dispensed_quantity.has_value());
    EXPECT_FALSE(r.quantity_stats_included);
  }
}

// YJ codes are trimmed and upper-cased, so " 1111001f1011 " matches "1111001F1011". Drug 610000001
// splits into one row per distinct code, and its "2222002F1011" row absorbs drug 610000009 for 1 +
// 1 = 2 files. The two name-only rows merge because trailing spaces are trimmed, while the two
// blank rows stay apart: 6 rows in all.
TEST(AdoptedDrugStages, OneRowPerYjCode) {
  const std::vector<AdoptedDrugRow> rows = {
      row("610000001", {" 1111001f1011 ", "1111001F1011", "2222002F1011"}, "薬A", "202401", "202401"),
      row("610000009", {"2222002F1011"}, "薬A2", "202402", "202402"),
      row("", {}, "名前だけ", "", ""),
      row("", {}, "名前だけ ", "", ""),
      row("", {}, "", "", ""),
      row("", {}, "", "", ""),
      row("630000003", {}, "薬C", "", ""),
  };
  auto out = deduplicate_adopted_drug_rows_by_yj(rows, false, "1.2.3");
  ASSERT_EQ(out.rows.size(), 6u);
  // Sorted by first YJ code, else drug code, then name.
  EXPECT_EQ(out.rows[0].drug_name, "");
  EXPECT_EQ(out.rows[1].drug_name, "");
  EXPECT_EQ(out.rows[2].drug_name, "名前だけ");
  EXPECT_EQ(out.rows[3].yj_codes, std::vector<std::string>{"1111001F1011"});
  EXPECT_EQ(out.rows[4].yj_codes, std::vector<std::string>{"2222002F1011"});
  EXPECT_EQ(out.rows[4].drug_code, "610000001");  // the first row filed names the group
  EXPECT_EQ(out.rows[4].source_file_count, 2u);
  EXPECT_EQ(out.rows[5].drug_code, "630000003");
  // Every row gets the same label: the whole set spans 202401 to 202402, including rows that have
  // no months of their own.
  for (const auto& r : out.rows) EXPECT_EQ(r.judgement_period, "直近3か月");
  // Units: 2 + 1 + 1 + 1 + 1 + 1 + 1 = 8 against 6 rows.
  ASSERT_EQ(out.warnings.size(), 1u);
  EXPECT_EQ(out.warnings[0].code, WarningCode::duplicate_drug_merged);
  EXPECT_EQ(out.warnings[0].count, 2u);
}

}  // namespace
}  // namespace tavrel
