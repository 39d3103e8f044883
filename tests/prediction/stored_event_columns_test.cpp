// The stored events kept as columns answer a prediction, its learning and
// the input check and the forecast review's sums exactly as the stored
// events themselves: on events that
// stored datasets repeat and correct, claims read now that correct stored
// events or join their prescriptions, undated events, and the one-month
// fallback; and the columns read back only as written.
#include "prediction/stored_event_columns.hpp"

#include <gtest/gtest.h>

#include "claims/event_deduplication.hpp"
#include "claims/extractor.hpp"
#include "forecast_review/forecast_review.hpp"
#include "claims/patient_key.hpp"
#include "prediction/prediction_pipeline.hpp"
#include "prediction/reusable_events.hpp"
#include "prediction/prediction_fixtures.hpp"
#include "prediction/visit_cycle_oracle.hpp"

namespace tavrel {
namespace {

using namespace tavrel::testing;

// A raw line as the claims reader gives it: keys not yet re-keyed.
InventoryEvent line(int patient, int episode, const std::string& drug, Date date, std::uint64_t ordinal = 1,
                    double quantity = 28) {
  // The fixture helpers build a chronic line under episode key "E"+episode and patient key
  // "P"+patient, so the same numbers in two calls name the same prescription and patient; quantity
  // and ordinal are then overwritten, which lets a call make a corrected copy of a line by
  // changing only its quantity or date.
  InventoryEvent e = chronic(drug_line("E" + std::to_string(episode), drug, 28, date, "P" + std::to_string(patient)));
  e.dispensed_quantity = quantity;
  e.drug_line_ordinal = ordinal;
  // The receipt month is written as a four-digit year, then a two-digit month: 3 November 2025
  // gives "202511", and eight bytes hold those six digits and the terminator.
  char month[8];
  std::snprintf(month, sizeof month, "%04d%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()));
  e.receipt_month = month;
  return e;
}

class StoredEventColumnsTest : public ::testing::Test {
 protected:
  // Every normalization and run in a test uses this one key, so stored datasets, claims read now
  // and both runs derive matching keys for the same line.
  void SetUp() override { key_.fill(7); }

  // Normalizing with the fixture's key before conversion gives stored events the keys a run would
  // give them, so merges and columns can match lines across datasets.
  std::vector<StoredInventoryEvent> stored_of(std::vector<InventoryEvent> raw) const {
    normalize_extracted_events_for_storage(raw, key_);
    return stored_events_from(raw);
  }

  // Three datasets, oldest first: four patients coming back every 28 to 31
  // days with two regular drugs and a topical line; the
  // second dataset repeats and corrects some of the first.
  std::vector<std::vector<StoredInventoryEvent>> datasets() const {
    std::vector<InventoryEvent> first;
    std::vector<InventoryEvent> second;
    std::vector<InventoryEvent> third;
    int episode = 0;
    for (int p = 1; p <= 4; ++p) {
      for (int visit = 0; visit < 6; ++visit) {
        // Patient p returns every 27+p days from 3 November 2025: patient 1 every 28 days, patient
        // 4 every 31, so patient 4's sixth visit falls 155 days on, on 7 April 2026.
        const Date date = Date{std::chrono::sys_days(ymd(2025, 11, 3)) + std::chrono::days{visit * (27 + p)}};
        ++episode;
        // Visits 0 to 2 go to the first dataset, 3 and 4 to the second and 5 to the third;
        // episodes number on across patients, so patient 1 holds episodes 1 to 6 and patient 2
        // holds 7 to 12.
        auto& into = visit < 3 ? first : (visit < 5 ? second : third);
        into.push_back(line(p, episode, "610000001", date));
        // Even patients add a second drug with quantity 14 to each visit, which gives them a
        // two-drug regular set.
        if (p % 2 == 0) into.push_back(line(p, episode, "610000002", date, 1, 14));
        if (visit == 2) into.push_back(topical(line(p, episode, "620000001", date)));
      }
    }
    // Episode 1 is patient 1's first visit, dated 3 November 2025 in the first dataset; here it
    // comes again a day later.
    second.push_back(line(1, 1, "610000001", ymd(2025, 11, 4)));   // a correction of the first dataset
    // Episode 7 is patient 2's first visit, repeated with its original date and quantity.
    second.push_back(line(2, 7, "610000001", ymd(2025, 11, 3)));   // a repeat, unchanged
    // Each dataset is normalized on its own, as separate imports would be.
    return {stored_of(first), stored_of(second), stored_of(third)};
  }

  // Claims read now: a new month, a correction of a stored line, a drug
  // added to a stored prescription, the same line twice, an undated line.
  ExtractionResult fresh() const {
    ExtractionResult out;
    // Episodes 200 and 201 are dated after every stored visit, the latest of which is patient 4's
    // sixth on 7 April 2026.
    out.events.push_back(line(1, 200, "610000001", ymd(2026, 4, 20)));
    out.events.push_back(line(2, 201, "610000001", ymd(2026, 4, 21)));
    // The exact same line twice, so de-duplication has work to do on every path.
    out.events.push_back(line(2, 201, "610000001", ymd(2026, 4, 21)));
    // Episode 5 is patient 1's fifth visit, stored in the second dataset; the same drug and
    // ordinal come back with a new date and quantity 56.
    out.events.push_back(line(1, 5, "610000001", ymd(2026, 3, 15), 1, 56));  // corrects a stored line
    // Episode 14 is patient 3's second visit, stored in the first dataset; a drug code it never
    // held joins it.
    out.events.push_back(line(3, 14, "610000004", ymd(2026, 1, 10)));       // joins a stored prescription
    out.events.push_back(topical(line(4, 202, "620000001", ymd(2026, 4, 2))));
    InventoryEvent undated = line(3, 99, "610000003", ymd(2026, 1, 1));
    // Clearing both the dispensing date and the receipt month leaves the line with no date of any
    // kind.
    undated.dispensing_date.reset();
    undated.receipt_month.reset();
    out.events.push_back(undated);
    // The counts describe this extraction: one file, seven lines.
    out.processed_file_count = 1;
    out.line_count = 7;
    return out;
  }

  SecretKey key_{};
};

// The response JSON is followed by the JSON of every event the run kept, so two runs compare equal
// only if both the response and the processed events match; value() presumes serialization
// succeeds.
std::string answer_of(const PredictionRun& run) {
  std::string text = to_json_text(run.response).value();
  for (const auto& e : run.processed_events.to_stored()) text += to_json_text(e).value();
  return text;
}

TEST_F(StoredEventColumnsTest, APredictionOverTheColumnsAnswersAsOverTheStoredEvents) {
  const auto lists = datasets();
  StoredEventLists spans(lists.begin(), lists.end());
  // The reference path: the stored lists merged into one list of event pointers.
  const StoredEventRefs merged = merge_stored_events(spans);
  const std::vector<std::string> ids = {"a", "b", "c"};
  std::vector<DatasetEventsRef> refs;
  // Each dataset gets its own id, in the same oldest-first order as the lists.
  for (std::size_t d = 0; d < lists.size(); ++d) refs.push_back({ids[d], lists[d]});
  const StoredEventColumns columns = stored_event_columns(refs);
  // One row per merged event.
  ASSERT_EQ(columns.size(), merged.size());
  // A row leads back to its stored event through its dataset index and its position in that
  // dataset's list.
  auto row_event = [&](std::size_t row) -> const StoredInventoryEvent& {
    return lists[columns.source_dataset[row]][columns.source_position[row]];
  };
  // Comparing addresses demands that each row name the very event the merge chose, in the merge's
  // order.
  for (std::size_t row = 0; row < columns.size(); ++row) EXPECT_EQ(&row_event(row), merged[row]);
  // Columns grown one dataset at a time, oldest first, must hold the same three columns as those
  // built from all three at once.
  const StoredEventColumns extended =
      stored_event_columns_with(stored_event_columns_with(stored_event_columns({refs[0]}), refs[1]), refs[2]);
  EXPECT_EQ(extended.identity, columns.identity);
  EXPECT_EQ(extended.source_dataset, columns.source_dataset);
  EXPECT_EQ(extended.source_position, columns.source_position);

  struct Case {
    const char* name;
    const char* start;
    std::uint8_t history_months;
    bool learning;
    bool with_fresh;
    const char* shows;  // what the answer must show for the case to mean anything
  };
  // Each case names a text the events-based answer must contain, so the equalities below cannot
  // pass on two answers that both miss what the case is about; the last two start in September
  // 2026, months after any stored or fresh date.
  const Case cases[] = {
      {"three months", "2026-05-04", 3, true, true, "\"cycleLearningAppliedCount\":1"},
      {"six months, no claims read now", "2026-05-04", 6, true, false, "\"suggestedLateWindowDays\":"},
      {"learning off", "2026-05-04", 3, false, true, "後から読み込んだ内容で更新"},
      {"one month, falling back to the latest", "2026-09-07", 1, true, false, "最新履歴期間（2026-04-01"},
      {"one month, an undated line kept", "2026-09-07", 1, true, true, "範囲外の医薬品候補"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InventoryPredictionRequest request = base_request();
    request.prediction_start_date = c.start;
    // Start and end are the same day, so each run predicts a single day.
    request.prediction_end_date = c.start;
    request.history_months = c.history_months;
    request.use_visit_cycle_learning = c.learning;
    // Cases without claims read now pass an empty extraction.
    const ExtractionResult extraction = c.with_fresh ? fresh() : ExtractionResult{};
    // The three runs differ only in what SavedEvents wraps: the merged pointers, the full columns
    // or the incrementally grown ones, the last two resolved through row_event.
    const auto over_events = run_request_over(request, std::nullopt, key_, SavedEvents(merged),
                                              "1.2.3", {}, {}, extraction);
    const auto over_columns = run_request_over(request, std::nullopt, key_, SavedEvents(columns, row_event), "1.2.3",
                                               {}, {}, extraction);
    EXPECT_EQ(answer_of(over_columns), answer_of(over_events));
    // Columns made from those of the older datasets and the newest alone.
    const auto over_extended = run_request_over(request, std::nullopt, key_, SavedEvents(extended, row_event), "1.2.3",
                                                {}, {}, extraction);
    EXPECT_EQ(answer_of(over_extended), answer_of(over_events));
    // The events-based answer is printed on failure to show what it held.
    EXPECT_NE(answer_of(over_events).find(c.shows), std::string::npos) << answer_of(over_events);
  }
}

TEST_F(StoredEventColumnsTest, TheLearningOverTheColumnsAgreesWithItsPlainTwin) {
  // The twin reads the merged events whole, then the claims read now, keyed
  // as a run keys them (digest keys, as stored ones are).
  const auto lists = datasets();
  StoredEventLists spans(lists.begin(), lists.end());
  const StoredEventRefs merged = merge_stored_events(spans);
  const StoredEventColumns columns = stored_event_columns({{"a", lists[0]}, {"b", lists[1]}, {"c", lists[2]}});
  for (const bool with_fresh : {false, true}) {
    SCOPED_TRACE(with_fresh ? "with claims read now" : "stored alone");
    std::vector<InventoryEvent> fresh_events = with_fresh ? fresh().events : std::vector<InventoryEvent>{};
    // The claims read now get digest identities from the fixture's key, the form stored episodes
    // already have, so the twin can group them with stored ones.
    normalize_extracted_event_identities(fresh_events, key_);
    std::vector<InventoryEvent> whole;
    // The twin's input is each merged stored event turned back into a plain event, in merge order,
    // then the fresh ones; its list overload de-duplicates the whole list first.
    for (const StoredInventoryEvent* e : merged) whole.push_back(e->to_event());
    whole.insert(whole.end(), fresh_events.begin(), fresh_events.end());
    const VisitCycleLearning learning = learn_visit_cycles(columns, fresh_events);
    // Requiring more than two learned episodes keeps the comparison from passing on near-empty
    // results.
    ASSERT_GT(learning.cycles_by_episode.size(), 2u);
    expect_same_learning(learning, plain_visit_cycles(whole));
  }
}

TEST_F(StoredEventColumnsTest, TheLearningKeepsTheAskedCyclesAndCountsEveryEpisode) {
  const auto lists = datasets();
  const StoredEventColumns columns = stored_event_columns({{"a", lists[0]}, {"b", lists[1]}, {"c", lists[2]}});
  // Here the fresh events are passed without normalizing their identities.
  const std::vector<InventoryEvent> fresh_events = fresh().events;
  const VisitCycleLearning whole = learn_visit_cycles(columns, fresh_events);
  ASSERT_GT(whole.cycles_by_episode.size(), 2u);
  // Asked: every other stored episode; a fresh event's stored episode is
  // asked whatever the flags say.
  std::vector<bool> asked(columns.episode_keys.size(), false);
  // Even-indexed stored episode keys are flagged and the rest are not; the flags index
  // columns.episode_keys.
  for (std::size_t ep = 0; ep < asked.size(); ep += 2) asked[ep] = true;
  const VisitCycleLearning some = learn_visit_cycles(columns, fresh_events, &asked);
  // The suggested windows must not change: the flags only choose which episodes' cycles are kept.
  EXPECT_EQ(some.suggested_early_window_days, whole.suggested_early_window_days);
  EXPECT_EQ(some.suggested_late_window_days, whole.suggested_late_window_days);
  std::size_t kept = 0;
  for (const auto& [episode, cycle] : whole.cycles_by_episode) {
    // lower_bound presumes episode_keys is sorted; a miss, or a hit on another key, marks an
    // episode that is not stored.
    const auto stored = std::lower_bound(columns.episode_keys.begin(), columns.episode_keys.end(), episode);
    const bool of_fresh = std::ranges::any_of(fresh_events, [&](const auto& e) { return e.episode_key == episode; });
    // An episode is wanted when a fresh event names it, when it is not among the stored keys, or
    // when its flag is set.
    const bool wanted = of_fresh || stored == columns.episode_keys.end() || !(*stored == episode) ||
                        asked[static_cast<std::size_t>(stored - columns.episode_keys.begin())];
    const LearnedVisitCycle* found = some.cycles_by_episode.find(episode);
    if (!wanted) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ++kept;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, cycle);
  }
  EXPECT_EQ(some.cycles_by_episode.size(), kept);
  // Strictly fewer than the whole learning, so the flags did drop at least one episode.
  EXPECT_LT(kept, whole.cycles_by_episode.size());
}

TEST_F(StoredEventColumnsTest, TheInputCheckAndTheImportStatisticsSeeTheMergedEvents) {
  const auto lists = datasets();
  StoredEventLists spans(lists.begin(), lists.end());
  const StoredEventRefs merged = merge_stored_events(spans);
  const StoredEventColumns columns = stored_event_columns({{"a", lists[0]}, {"b", lists[1]}, {"c", lists[2]}});
  EventTally expected;
  // The reference tally adds each merged event once.
  for (const auto* e : merged) expected.add(*e);
  const auto tally = columns.quality.tally();
  EXPECT_EQ(tally.months, expected.months);
  // std::tie compares the five counters in one assertion.
  EXPECT_EQ(std::tie(tally.events, tally.unknown_month, tally.unknown_quantity, tally.unknown_days, tally.unmatched),
            std::tie(expected.events, expected.unknown_month, expected.unknown_quantity, expected.unknown_days,
                     expected.unmatched));
  // Each merged event's identity must lead to its own content key.
  for (const auto* e : merged) EXPECT_EQ(*columns.content_of(e->identity_key()), e->content_key());
  // An identity the columns never saw yields null.
  EXPECT_EQ(columns.content_of(EventKey("no such event")), nullptr);
}

TEST_F(StoredEventColumnsTest, TheReviewOverTheColumnsSumsAsOverTheStoredEvents) {
  auto lists = datasets();
  // Drugs that share YJ codes, one drug under two YJ lists, undated and
  // unmeasured lines.
  for (auto& list : lists) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto& e = list[i];
      // Drug 610000001 gets YJ3 at positions divisible by 3 and YJ1 elsewhere, so one drug sits
      // under two YJ lists.
      if (e.drug_code == "610000001") e.yj_codes = i % 3 == 0 ? std::vector<std::string>{"YJ3"} : std::vector<std::string>{"YJ1"};
      // Drug 610000002 lists YJ1 twice next to YJ2.
      if (e.drug_code == "610000002") e.yj_codes = {"YJ1", "YJ2", "YJ1"};
      // Positions 3, 10, 17 and so on in each list lose their quantity.
      if (i % 7 == 3) e.dispensed_quantity.reset();
    }
  }
  // The newest dataset's last line loses its date.
  lists[2].back().dispensing_date.reset();
  StoredEventLists spans(lists.begin(), lists.end());
  const std::vector<DatasetEventsRef> refs = {{"a", lists[0]}, {"b", lists[1]}, {"c", lists[2]}};
  const forecast_review::ReviewEvents over_events(merge_stored_events(spans));
  const StoredEventColumns columns = stored_event_columns(refs);
  const StoredEventColumns extended =
      stored_event_columns_with(stored_event_columns_with(stored_event_columns({refs[0]}), refs[1]), refs[2]);
  // The extended columns go through bytes and back, so the review also runs over what a read
  // returns.
  const auto read_back = stored_event_columns_from_bytes(stored_event_columns_bytes(extended));
  ASSERT_TRUE(read_back);
  const forecast_review::ReviewEvents over_columns(columns);
  const forecast_review::ReviewEvents over_extended(*read_back);
  // The newest dataset's rows merged onto the columns of the older ones.
  const forecast_review::ReviewEvents over_older_and_newest(stored_event_columns({refs[0], refs[1]}),
                                                            stored_event_columns({refs[2]}));
  // The latest-date comparisons below need such a date to exist.
  ASSERT_TRUE(over_events.latest_dispensing_date());
  // Rows cover a drug code alone, a code with one YJ code, a code absent from every list that can
  // match only through YJ1 and YJ3, and the topical drug.
  InventoryPredictionRow rows[4];
  rows[0].drug_code = "610000001";
  rows[1].drug_code = "610000002";
  rows[1].yj_codes = {"YJ2"};
  rows[2].drug_code = "699999999";
  rows[2].yj_codes = {"YJ1", "YJ3"};
  rows[3].drug_code = "620000001";
  // A span holding every date, a two-month span across the turn of the year, and a single day.
  const std::pair<Date, Date> periods[] = {{ymd(2025, 1, 1), ymd(2027, 1, 1)},
                                           {ymd(2025, 12, 1), ymd(2026, 1, 31)},
                                           {ymd(2026, 3, 15), ymd(2026, 3, 15)}};
  for (const auto* review : {&over_columns, &over_extended, &over_older_and_newest}) {
    EXPECT_EQ(review->latest_dispensing_date(), over_events.latest_dispensing_date());
    for (const auto& row : rows) {
      SCOPED_TRACE(row.drug_code);
      EXPECT_EQ(review->events_of(row), over_events.events_of(row));
      for (const auto& [first, last] : periods) {
        EXPECT_EQ(review->dispensed_quantity(row, first, last), over_events.dispensed_quantity(row, first, last));
      }
    }
  }
  // The row with no matching drug code must sum above zero, so the YJ-code path is really
  // exercised.
  EXPECT_GT(over_events.dispensed_quantity(rows[2], periods[0].first, periods[0].second), 0.0);
  // A newest dataset that corrects lines of the older one wins them.
  const forecast_review::ReviewEvents first_two(StoredEventLists(spans.begin(), spans.begin() + 2));
  // The second dataset's columns, which carry episode 1's correction and episode 7's repeat, laid
  // over the first's.
  const forecast_review::ReviewEvents second_onto_first(stored_event_columns({refs[0]}),
                                                        stored_event_columns({refs[1]}));
  EXPECT_EQ(second_onto_first.latest_dispensing_date(), first_two.latest_dispensing_date());
  for (const auto& row : rows) {
    EXPECT_EQ(second_onto_first.events_of(row), first_two.events_of(row));
    EXPECT_EQ(second_onto_first.dispensed_quantity(row, periods[0].first, periods[0].second),
              first_two.dispensed_quantity(row, periods[0].first, periods[0].second));
  }
}

TEST_F(StoredEventColumnsTest, ColumnsReadBackOnlyAsWritten) {
  const auto lists = datasets();
  const StoredEventColumns columns = stored_event_columns({{"a", lists[0]}, {"b", lists[1]}, {"c", lists[2]}});
  const std::string bytes = stored_event_columns_bytes(columns);
  // A full round trip restores equal columns.
  EXPECT_EQ(stored_event_columns_from_bytes(bytes), columns);
  // Half the bytes are rejected.
  EXPECT_FALSE(stored_event_columns_from_bytes(bytes.substr(0, bytes.size() / 2)));
  std::string other_layout = bytes;
  // Changing the first byte is rejected as another layout.
  other_layout[0] = static_cast<char>(other_layout[0] + 1);
  EXPECT_FALSE(stored_event_columns_from_bytes(other_layout));
  // Empty input is rejected.
  EXPECT_FALSE(stored_event_columns_from_bytes(""));
}

}  // namespace
}  // namespace tavrel
