/*
 * Tests claims-event deduplication and the history-range helpers. deduplicated_events runs
 * deduplicated_positions over every position and copies the kept events, so each test can read
 * whole events and warnings. Events are grouped by identity; the later event of each group is
 * kept. Identical repeats and content changes are counted in two separate warnings. Other tests
 * check deduplication_material's pipe-joined layout with six-decimal quantities, month parsing,
 * which date an event is dated by, and which positions survive a date range.
 */
#include "claims/event_deduplication.hpp"

#include <gtest/gtest.h>

#include "claims/event_positions_support.hpp"

namespace tavrel {
namespace {

using testing::deduplicated_events;
using testing::events_at;

using std::chrono::day;
using std::chrono::year;

Date ymd(int y, unsigned m, unsigned d) { return Date{year{y}, std::chrono::month{m}, day{d}}; }

// Builds an event with an explicit identity key and an optional content key; the drug code serves
// as a label, so a test can tell which of several same-key events was kept.
InventoryEvent keyed(std::string identity, std::optional<std::string> content, std::string drug = "D") {
  InventoryEvent e;
  e.identity_key = std::move(identity);
  e.content_key = std::move(content);
  e.drug_code = std::move(drug);
  return e;
}

// Expected text of the warning for a repeat whose content matches the event already kept under the
// same identity.
const char* kIdentical = "同一患者・同一薬剤・同一調剤日・同一日数・同一数量の重複候補を集計から除外しました。";
// Expected text of the warning for a repeat whose content differs, where the later event replaces
// the kept one.
const char* kCorrection = "週次累積データ内の訂正候補は、後から読み込んだ内容で更新して集計しました。";

TEST(Deduplication, LaterEventWinsAndRepeatsAreCounted) {
  std::vector<InventoryWarning> warnings;
  // Empty input gives no events and adds no warnings.
  EXPECT_TRUE(deduplicated_events({}, warnings).empty());
  EXPECT_TRUE(warnings.empty());

  auto first = keyed("k", "A", "first");
  auto second = keyed("k", "A", "second");
  auto result = deduplicated_events({first, second}, warnings);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].drug_code, "second");
  // Same identity and same content: the later event is kept, and one identical-repeat warning is
  // added with count 1 and no file name.
  EXPECT_EQ(warnings, (std::vector<InventoryWarning>{
                          {InventoryWarningCode::inventory_duplicate_event_skipped, kIdentical, std::nullopt, 1}}));

  // A, A, B under one key: each newcomer is compared with the one kept before.
  warnings.clear();
  result = deduplicated_events({keyed("k", "A"), keyed("k", "A"), keyed("k", "B", "third")}, warnings);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].drug_code, "third");
  // Trace: A then A is an identical repeat (count 1); B against the kept A is a correction (count
  // 1), and "third" is what survives.
  EXPECT_EQ(warnings, (std::vector<InventoryWarning>{
                          {InventoryWarningCode::inventory_duplicate_event_skipped, kIdentical, std::nullopt, 1},
                          {InventoryWarningCode::inventory_duplicate_event_skipped, kCorrection, std::nullopt, 1}}));

  // Only corrections: one warning.
  warnings.clear();
  deduplicated_events({keyed("k", "A"), keyed("k", "B")}, warnings);
  // Without identical repeats, the identical-repeat warning is left out rather than added with
  // count zero.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message, kCorrection);
}

TEST(Deduplication, FallbackIdentityAndContent) {
  InventoryEvent a;
  a.patient_key = "P";
  a.episode_key = "E";
  a.drug_code = "D";
  a.drug_line_ordinal = 1;
  a.dispensed_quantity = 28.0;
  InventoryEvent same_line = a;
  same_line.dispensed_quantity = 28.0000001;  // written 28.000000 too
  InventoryEvent next_line = a;
  next_line.drug_line_ordinal = 2;

  std::vector<InventoryWarning> warnings;
  // a and same_line match in identity and, at six decimals, in content, so they collapse with an
  // identical warning. next_line differs only in drug_line_ordinal, which places it under another
  // identity.
  auto result = deduplicated_events({a, same_line, next_line}, warnings);
  EXPECT_EQ(result.size(), 2u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message, kIdentical);

  InventoryEvent corrected = a;
  corrected.dispensed_quantity = 28.5;
  warnings.clear();
  // A quantity difference visible at six decimals counts as a correction, and the later 28.5
  // replaces 28.0.
  result = deduplicated_events({a, corrected}, warnings);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].dispensed_quantity, 28.5);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message, kCorrection);
}

TEST(Deduplication, ResultIsOrderedByKeyBytes) {
  std::vector<InventoryWarning> warnings;
  // Output order follows byte comparison of the identity key, not input order: uppercase "B"
  // (0x42) sorts before any lowercase key, and "a" comes before "aa" as its prefix.
  auto result = deduplicated_events({keyed("b", "1"), keyed("a", "2"), keyed("B", "3"), keyed("aa", "4")}, warnings);
  std::vector<std::string> keys;
  for (const auto& e : result) keys.push_back(e.identity_key->str());
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "aa", "b"}));
}

TEST(Deduplication, Material) {
  // The identity key is not part of the material; an unset month, date, days supply and quantity
  // each leave an empty field between the pipes.
  auto e = keyed("identity not part of it", std::nullopt, "D");
  EXPECT_EQ(deduplication_material(e, "S"), "S|||D||");
  e.receipt_month = "202605";
  e.dispensing_date = ymd(2026, 5, 12);
  e.days_supply = 14;
  e.dispensed_quantity = 28.0;
  // Fields are the prefix argument, receipt month, ISO date, drug code, days supply and quantity
  // with six decimals.
  EXPECT_EQ(deduplication_material(e, "S"), "S|202605|2026-05-12|D|14|28.000000");
  e.days_supply = -3;
  e.dispensed_quantity = 0.1234567;
  // A negative days supply is written as it is, and 0.1234567 is rounded at six decimals to
  // 0.123457.
  EXPECT_EQ(deduplication_material(e, "S"), "S|202605|2026-05-12|D|-3|0.123457");
  // Whole and other quantities in the same fixed notation.
  for (auto [quantity, text] : {std::pair{-0.0, "-0.000000"}, {0.0, "0.000000"}, {999999999999999.0, "999999999999999.000000"},
                                {1e15, "1000000000000000.000000"}, {2.5, "2.500000"}}) {
    e.dispensed_quantity = quantity;
    const std::string material = deduplication_material(e, "S");
    // Only the text after the last pipe is compared. Negative zero keeps its sign, and large whole
    // values stay in fixed notation instead of exponent form.
    EXPECT_EQ(material.substr(material.rfind('|') + 1), text) << quantity;
  }
}

TEST(HistoryRange, MonthsAndDates) {
  struct Case {
    const char* text;
    std::optional<Date> expected;
  };
  // Accepted: six digits, or year-dash-month after trimming ASCII and full-width spaces. Rejected:
  // slash, five digits, month 13 or 00, empty text and full-width digits.
  const Case months[] = {
      {"202605", ymd(2026, 5, 1)}, {"2026-05", ymd(2026, 5, 1)}, {" 2026-05\u3000", ymd(2026, 5, 1)},
      {"2026/05", std::nullopt},   {"20265", std::nullopt},      {"202613", std::nullopt},
      {"202600", std::nullopt},    {"", std::nullopt},           {"２０２６０５", std::nullopt},
  };
  // Each accepted month becomes the first day of that month.
  for (const auto& c : months) EXPECT_EQ(month_start_from_yyyymm(c.text), c.expected) << c.text;

  InventoryEvent by_month;
  by_month.receipt_month = "2026-04";
  by_month.dispensing_date = ymd(2026, 1, 31);
  InventoryEvent unparsable;
  unparsable.receipt_month = "April";
  unparsable.dispensing_date = ymd(2026, 5, 3);
  InventoryEvent undated;
  // A parsable receipt month wins over the dispensing date, even when that date lies in another
  // month.
  EXPECT_EQ(event_history_date(by_month), ymd(2026, 4, 1));
  // An unparsable month falls back to the dispensing date.
  EXPECT_EQ(event_history_date(unparsable), ymd(2026, 5, 3));
  // No month and no date leaves the event undated.
  EXPECT_EQ(event_history_date(undated), std::nullopt);
}

TEST(HistoryRange, KeepsInsideAndUndatedInOrder) {
  auto event = [](std::string code, std::optional<std::string> month, std::optional<Date> date) {
    InventoryEvent e;
    e.drug_code = std::move(code);
    e.receipt_month = std::move(month);
    e.dispensing_date = date;
    return e;
  };
  const std::vector<InventoryEvent> events{
      event("may-month-april-date", "202605", ymd(2026, 4, 28)),  // counts for May: out
      event("undated", std::nullopt, std::nullopt),
      event("april", "202604", ymd(2026, 5, 20)),  // counts for April: in
      event("january", std::nullopt, ymd(2026, 1, 31)),
      event("february-first", std::nullopt, ymd(2026, 2, 1)),
      event("last-day", "bad", ymd(2026, 4, 30)),
  };
  // Both bounds are inclusive, so February 1 and April 30 are kept. Undated events are kept too,
  // and positions come back in input order.
  auto kept = history_range_positions(events, ymd(2026, 2, 1), ymd(2026, 4, 30));
  std::vector<std::string> codes;
  for (const auto& e : events_at(events, kept.positions)) codes.push_back(e.drug_code);
  EXPECT_EQ(codes, (std::vector<std::string>{"undated", "april", "february-first", "last-day"}));
  // The two excluded are the event counted for May and the January date.
  EXPECT_EQ(kept.excluded_count, 2u);
  // The result holds positions into events rather than copies, so the input keeps all six.
  EXPECT_EQ(events.size(), 6u);

  // Empty input gives no positions and nothing excluded.
  auto none = history_range_positions({}, ymd(2026, 2, 1), ymd(2026, 4, 30));
  EXPECT_TRUE(none.positions.empty());
  EXPECT_EQ(none.excluded_count, 0u);
}

}  // namespace
}  // namespace tavrel
