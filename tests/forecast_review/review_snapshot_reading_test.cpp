// The forecast review reads the stored snapshots without keeping their
// processed events: it must list what the store lists and fail where the
// store fails.
#include <gtest/gtest.h>

#include "forecast_review/forecast_review_commands.hpp"
#include "prediction/snapshot_store.hpp"
#include "prediction/prediction_store_fixtures.hpp"
#include "forecast_review/review_store_fixtures.hpp"

namespace tavrel::forecast_review {
namespace {

namespace fs = std::filesystem;

// Each test gets its own data_dir(), and every snapshot file it writes or reads lives in the
// inventory_predictions folder under it.
class ReviewSnapshotReading : public testing::DataDirTest {
 protected:
  fs::path folder() const { return data_dir() / "inventory_predictions"; }

  // What the store's own reading gives, the events left out.
  std::vector<InventoryPredictionSnapshot> store_listing() const {
    // The store's full reading is the reference, and clearing processed_events on each snapshot
    // gives exactly what the review reading must return, since that reading drops the events but
    // keeps every other field.
    auto all = read_all_prediction_snapshots(folder()).value();
    for (auto& s : all) s.processed_events = {};
    return all;
  }

  // Writes raw text rather than a serialized snapshot, so tests can place files that the store has
  // to skip or reject.
  void store_text(const std::string& name, const std::string& text) const {
    ASSERT_TRUE(write_file_atomic(folder() / name, text));
  }
};

TEST_F(ReviewSnapshotReading, ListsWhatTheStoreListsWithoutTheEvents) {
  // Nothing has been stored yet, so the folder is missing, and the reading must give an empty list
  // rather than an error.
  EXPECT_TRUE(read_snapshots_for_review(folder()).value().empty());  // no folder yet

  // Equal times keep the folder's order; the correction files are no
  // snapshots; a copy made by hand reads as the snapshot its id names.
  for (int i = 0; i < 6; ++i) {
    // Odd i share the time 2026-05-01, while even i get 05-01, 05-03 and 05-05, so snapshots 0, 1,
    // 3 and 5 tie on time; the third argument becomes the stored event count, so snapshot i
    // records i events.
    auto s = testing::prediction_snapshot("inventory_prediction_" + std::to_string(i),
                                          i % 2 ? "2026-05-01T00:00:00Z" : "2026-05-0" + std::to_string(i + 1) + "T00:00:00Z",
                                          static_cast<std::size_t>(i));
    // Distinct drug codes make the six snapshots differ beyond their ids, so a mixed-up listing
    // would fail the equality check.
    s.rows[0].drug_code = "62000000" + std::to_string(i);
    testing::store_snapshot(data_dir(), s);
  }
  // The copy keeps the id inventory_prediction_2 inside its text under a different file name.
  fs::copy_file(folder() / "inventory_prediction_2.json", folder() / "inventory_prediction_copy.json");
  // Files that are not snapshots sit beside them and must not appear in either listing.
  store_text("forecast_corrections.json", "[]");
  store_text("seasonal_corrections.json", "[]");
  store_text("notes.txt", "not a snapshot");

  const auto read = read_snapshots_for_review(folder()).value();
  EXPECT_EQ(read, store_listing());
  // Seven is the six stored snapshots plus the hand-made copy; the two correction files and the
  // notes add nothing.
  ASSERT_EQ(read.size(), 7u);
  for (const auto& s : read) EXPECT_TRUE(s.processed_events.empty());
  // The first entry is snapshot 4, the latest at 2026-05-05, and it keeps its count of 4 although
  // its events are gone.
  EXPECT_EQ(read[0].processed_event_count, 4u);  // the stored count stays
}

TEST_F(ReviewSnapshotReading, FailsWhereTheStoreFails) {
  auto good = testing::prediction_snapshot("inventory_prediction_1", "2026-05-01T00:00:00Z", 3);
  testing::store_snapshot(data_dir(), good);
  // Each case edits this text of a valid snapshot, so any failure comes from that one edit alone.
  const std::string text = serialize_snapshot(good).value();
  const std::string event_key = "\"drugCode\": \"620000001\"";
  // Searching from this position makes the event edits start at the processed events and not at an
  // earlier match of the same text.
  const std::size_t events_at = text.find("\"processedEvents\"");
  ASSERT_NE(events_at, std::string::npos);
  // Replaces only the first match at or after from_pos; a missing match is reported and the text
  // comes back unchanged.
  auto replaced = [&](std::size_t from_pos, const std::string& from, const std::string& to) {
    std::string changed = text;
    const std::size_t at = changed.find(from, from_pos);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) changed.replace(at, from.size(), to);
    return changed;
  };
  auto in_events = [&](const std::string& from, const std::string& to) { return replaced(events_at, from, to); };
  const std::string id = "\"id\": \"inventory_prediction_1\"";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"an event of the wrong type", in_events(event_key, "\"drugCode\": 620000001")},
      {"an event missing a field", in_events(event_key + ",", "")},
      {"an event with a repeated field", in_events(event_key, event_key + ", " + event_key)},
      {"events not a list", in_events("\"processedEvents\": [", "\"processedEvents\": {\"a\": [")},
      {"cut short", text.substr(0, text.size() / 2)},
      {"a copy naming a missing snapshot", replaced(0, id, "\"id\": \"inventory_prediction_gone\"")},
      {"a copy naming an invalid id", replaced(0, id, "\"id\": \"../elsewhere\"")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case overwrites the same file, so only one broken file sits beside the valid snapshot
    // 1 at a time.
    store_text("inventory_prediction_2.json", c.text);
    auto expected = read_all_prediction_snapshots(folder());
    // The store must fail first; the review then has to fail with the very same error, not merely
    // fail.
    ASSERT_FALSE(expected.has_value());
    auto read = read_snapshots_for_review(folder());
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), expected.error());
  }
}

}  // namespace
}  // namespace tavrel::forecast_review
