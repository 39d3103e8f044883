// The store index beside the stores changes no answer: the weekly update,
// the forecast review, the input check and the prediction answer alike with
// the index as the commands left it, without it, stale (a stored file
// replaced behind the application, with the same size and time stamp as
// before or with others), damaged, cut short, unreadable and of another
// version. Each case starts from the same stored data with a fresh index,
// spoils it, asks every command, then asks again with the index deleted.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <regex>
#include <set>

#include "forecast_review/review_snapshots.hpp"
#include "seasonality/seasonality_shares.hpp"
#include "prediction/snapshot_store.hpp"
#include "platform/store_index.hpp"
#include "claims/dataset_storage.hpp"
#include "weekly/earlier_runs.hpp"
#include "weekly/weekly_saved_datasets.hpp"
#include "weekly/weekly_run_fixture.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

class StoreIndexAnswers : public testing::WeeklyRunTest {
 protected:
  fs::path pristine() const { return root() / "pristine"; }
  fs::path index_dir() const { return data_dir() / kStoreIndexFolder; }

  static std::vector<std::string> files_of_month(const std::string& month) {
    std::vector<std::string> out;
    for (const auto& path : own_files()) {
      if (fs::path(path).filename().string().starts_with(month)) out.push_back(path);
    }
    return out;
  }

  // Two weeks of use: two datasets, two snapshots, two runs.
  void SetUp() override {
    testing::WeeklyRunTest::SetUp();
    import_stock();
    for (const char* month : {"202404", "202405"}) {
      auto answer = run(request(files_of_month(month)));
      ASSERT_TRUE(answer.ok) << answer.json;
    }
    fs::copy(data_dir(), pristine(), fs::copy_options::recursive);
  }

  // The stored data as set up, its index made afresh (a copy is a new file
  // to the index).
  void restore() {
    fs::remove_all(data_dir());
    fs::copy(pristine(), data_dir(), fs::copy_options::recursive);
    fs::remove_all(index_dir());
    ASSERT_TRUE(list_receipt_datasets(data_dir() / "receipt_datasets"));
    ASSERT_TRUE(load_all_receipt_datasets(data_dir() / "receipt_datasets"));
    ASSERT_TRUE(forecast_review::read_snapshots_for_review(data_dir() / "inventory_predictions"));
    ASSERT_TRUE(earlier_order_candidates(data_dir() / "weekly_cockpit"));
    // The entries of the review and of the seasonality, as a weekly update makes them.
    auto review = forecast_review::ReviewSnapshots::read(data_dir() / "inventory_predictions");
    ASSERT_TRUE(review && review->whole());
    for (const auto& file : files_in("receipt_datasets")) {
      const auto identity = stored_file_identity(file);
      auto dataset = read_dataset_file(file);
      ASSERT_TRUE(dataset);
      seasonality::dataset_file_share(file, identity, dataset->inventory_events);
    }
    // The datasets' merged events, as a weekly update keeps them.
    auto saved = WeeklySavedDatasets::read(data_dir() / "receipt_datasets");
    ASSERT_TRUE(saved);
    WholeDatasets wholes;
    const auto columns = saved->merged_event_columns(wholes);
    ASSERT_TRUE(saved->for_prediction(columns ? &*columns : nullptr, wholes));
  }
  fs::path merged_events_entry() const {
    return index_dir() / "receipt_datasets" / (std::string("merged-events") + std::string(kDerivedEntryExtension));
  }

  // The merged events' entry with every event placed beyond the end of its
  // dataset, behind a valid checksum: what only a fault or a hand on the
  // disk could leave, and the weekly update must not read through.
  void reseal_merged_events_out_of_range() {
    auto saved = WeeklySavedDatasets::read(data_dir() / "receipt_datasets");
    ASSERT_TRUE(saved);
    WholeDatasets wholes;
    const auto merged = saved->merged_event_columns(wholes);
    const auto columns = saved->for_prediction(merged ? &*merged : nullptr, wholes);
    ASSERT_TRUE(columns && columns->columns);
    StoredEventColumns spoiled = *columns->columns;
    ASSERT_GT(spoiled.size(), 0u);
    for (auto& position : spoiled.source_position) position += 1u << 24;
    const std::string kept = stored_event_columns_bytes(*columns->columns);
    const std::string written = stored_event_columns_bytes(spoiled);
    ASSERT_EQ(kept.size(), written.size());
    std::ifstream in(merged_events_entry(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const auto at = bytes.find(kept);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(at + kept.size() + 4, bytes.size());
    bytes.replace(at, kept.size(), written);
    const auto sum = static_cast<std::uint32_t>(
        ::crc32_z(::crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size() - 4));
    std::memcpy(bytes.data() + bytes.size() - 4, &sum, 4);
    std::ofstream(merged_events_entry(), std::ios::binary | std::ios::trunc) << bytes;
  }

  std::vector<fs::path> files_in(const char* folder) const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(data_dir() / folder)) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The first file of the folder that holds `key`.
  fs::path holding(const char* folder, const std::string& key) const {
    for (const auto& file : files_in(folder)) {
      std::ifstream in(file, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      if (text.find(key) != std::string::npos) return file;
    }
    ADD_FAILURE() << "no file of " << folder << " holds " << key;
    return {};
  }
  std::vector<fs::path> index_entries() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(index_dir())) {
      if (entry.is_regular_file()) out.push_back(entry.path());
    }
    return out;
  }

  // Writes a stored file anew in place, one digit after `key` changed; with
  // `same_stamp` the file keeps its size and modification time.
  void replace_behind(const fs::path& file, const std::string& key, bool same_stamp) {
    const auto stamp = fs::last_write_time(file);
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const auto at = text.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    std::size_t digit = at + key.size();
    while (digit < text.size() && !std::isdigit(static_cast<unsigned char>(text[digit]))) ++digit;
    ASSERT_LT(digit, text.size());
    if (same_stamp) {
      text[digit] = text[digit] == '9' ? '1' : static_cast<char>(text[digit] + 1);
    } else {
      text.insert(digit, "1");
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    if (same_stamp) fs::last_write_time(file, stamp);
  }

  // The answers of the commands, each from the same stored data, with
  // the times and new ids (which differ from call to call) left out.
  std::vector<std::string> answers(const std::function<void()>& prepare) {
    std::vector<std::string> out;
    auto listed = [&] {
      std::vector<std::string> ids;
      const auto listing = list_receipt_datasets(data_dir() / "receipt_datasets");
      for (const auto& d : listing.value()) ids.push_back(d.id);
      return ids;
    };
    const auto& set = testing::small_data_set();
    const std::string master = (set.root / set.master.csv_path).string();
    const std::vector<std::function<CommandAnswer()>> commands = {
        [&] { return run(request(files_of_month("202406"))); },
        [&] { return call("get_forecast_review"); },
        [&] { return call("get_latest_weekly_cockpit"); },
        [&] {
          auto q = testing::prediction_request_json("2024-06-01", "2024-06-30", files_of_month("202406"), master,
                                                    listed());
          return call("analyze_inventory_data_quality", Json{{"request", q}}.dump());
        },
        [&] {
          auto q = testing::prediction_request_json("2024-06-01", "2024-06-30", files_of_month("202406"), master,
                                                    listed());
          return call("predict_inventory", Json{{"request", q}}.dump());
        },
    };
    static const std::regex times(R"(\d{4}-\d{2}-\d{2}T[0-9:.]+\+00:00)");
    static const std::regex ids(R"((weekly_cockpit|inventory_prediction|receipt_dataset)_\d{17}(_\d+)?)");
    for (const auto& command : commands) {
      restore();
      prepare();
      auto answer = command();
      std::string text = std::regex_replace(answer.json, times, "TIME");
      // Ids of the files the call itself stored differ between calls.
      text = std::regex_replace(text, ids, "$1_ID");
      out.push_back((answer.ok ? "ok " : "failed ") + text);
    }
    return out;
  }
};

TEST_F(StoreIndexAnswers, EveryAnswerIsTheSameWhateverTheIndexHolds) {
  auto every_entry = [&](const std::function<void(const fs::path&)>& spoil) {
    return [this, spoil] {
      for (const auto& entry : index_entries()) spoil(entry);
    };
  };
  auto overwrite = [](const fs::path& entry, std::size_t at, char byte) {
    std::fstream f(entry, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.put(byte);
  };
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool stored_data_changed;
  };
  const std::vector<Case> cases = {
      {"as the commands left it", [] {}, false},
      {"deleted", [&] { fs::remove_all(index_dir()); }, false},
      {"stale: stored files replaced with the same size and time stamp",
       [&] {
         replace_behind(holding("receipt_datasets", "\"dispensedQuantity\": "), "\"dispensedQuantity\": ", true);
         replace_behind(holding("inventory_predictions", "\"predictedDemandQuantity\": "),
                        "\"predictedDemandQuantity\": ", true);
         replace_behind(holding("weekly_cockpit", "\"drugKey\": \""), "\"drugKey\": \"", true);
         // The older run now the newer (its year one more).
         replace_behind(files_in("weekly_cockpit").front(), "\"generatedAt\": \"", true);
       },
       true},
      {"stale: stored files replaced with another size and time stamp",
       [&] {
         replace_behind(holding("receipt_datasets", "\"dispensedQuantity\": "), "\"dispensedQuantity\": ", false);
         replace_behind(holding("inventory_predictions", "\"predictedDemandQuantity\": "),
                        "\"predictedDemandQuantity\": ", false);
       },
       true},
      {"a stored file no longer parses",
       [&] { std::ofstream(files_in("inventory_predictions").front(), std::ios::trunc) << "{"; }, true},
      {"damaged", every_entry([&](const fs::path& e) { overwrite(e, fs::file_size(e) / 2, '\x5a'); }), false},
      {"cut short", every_entry([](const fs::path& e) { fs::resize_file(e, fs::file_size(e) / 2); }), false},
      {"of another version", every_entry([&](const fs::path& e) {
         std::ifstream in(e, std::ios::binary);
         std::string head(9, '\0');
         in.read(head.data(), 9);
         overwrite(e, 9 + static_cast<unsigned char>(head[8]), '\x7f');  // the version's first byte
       }),
       false},
      {"unreadable (a folder in place of each entry)", every_entry([](const fs::path& e) {
         fs::remove(e);
         fs::create_directory(e);
       }),
       false},
      {"the merged events resealed with positions beyond their datasets",
       [&] { reseal_merged_events_out_of_range(); }, false},
      {"entries swapped between files", [&] {
         const auto entries = index_entries();
         ASSERT_GE(entries.size(), 2u);
         fs::copy_file(entries[0], entries[1], fs::copy_options::overwrite_existing);
       },
       false},
  };
  const auto plain = answers([&] { fs::remove_all(index_dir()); });
  for (const auto& text : plain) EXPECT_TRUE(text.starts_with("ok ")) << text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto with_index = answers(c.prepare);
    const auto without = answers([&] {
      c.prepare();
      fs::remove_all(index_dir());
    });
    EXPECT_EQ(with_index, without);
    // A stale entry must not have stood in for the file now there.
    if (c.stored_data_changed) {
      EXPECT_NE(with_index, plain);
    }
  }
}

// The index serves a second reading: an entry made from a file is used as
// long as the file is unchanged, and made again once it is not.
TEST_F(StoreIndexAnswers, AnEntryIsUsedUntilItsFileChanges) {
  restore();
  const auto entries = index_entries();
  ASSERT_FALSE(entries.empty());
  std::map<fs::path, fs::file_time_type> written;
  for (const auto& e : entries) written[e] = fs::last_write_time(e);
  ASSERT_TRUE(forecast_review::read_snapshots_for_review(data_dir() / "inventory_predictions"));
  ASSERT_TRUE(list_receipt_datasets(data_dir() / "receipt_datasets"));
  for (const auto& e : entries) EXPECT_EQ(fs::last_write_time(e), written[e]) << e;

  const fs::path snapshot = holding("inventory_predictions", "\"predictedDemandQuantity\": ");
  replace_behind(snapshot, "\"predictedDemandQuantity\": ", true);
  ASSERT_TRUE(forecast_review::read_snapshots_for_review(data_dir() / "inventory_predictions"));
  const fs::path entry = index_dir() / "inventory_predictions" / (snapshot.filename().string() + ".idx");
  EXPECT_NE(fs::last_write_time(entry), written[entry]);

  // The merged events of all datasets, likewise, until one dataset changes.
  ASSERT_TRUE(fs::exists(merged_events_entry()));
  auto read_merged = [&] {
    auto saved = WeeklySavedDatasets::read(data_dir() / "receipt_datasets");
    ASSERT_TRUE(saved);
    WholeDatasets wholes;
    const auto columns = saved->merged_event_columns(wholes);
    ASSERT_TRUE(saved->for_prediction(columns ? &*columns : nullptr, wholes));
  };
  read_merged();
  EXPECT_EQ(fs::last_write_time(merged_events_entry()), written[merged_events_entry()]);
  replace_behind(holding("receipt_datasets", "\"dispensedQuantity\": "), "\"dispensedQuantity\": ", true);
  read_merged();
  EXPECT_NE(fs::last_write_time(merged_events_entry()), written[merged_events_entry()]);
}

// The kept merge places each event by the dataset counts read with the
// listing: a dataset file rewritten shorter after that is a failure to read
// it, never a reading past its end.
TEST_F(StoreIndexAnswers, ADatasetShortenedAfterTheListingFailsToRead) {
  restore();
  auto saved = WeeklySavedDatasets::read(data_dir() / "receipt_datasets");
  ASSERT_TRUE(saved);
  WholeDatasets wholes;
  const auto merged = saved->merged_event_columns(wholes);
  const auto columns = saved->for_prediction(merged ? &*merged : nullptr, wholes);
  ASSERT_TRUE(columns && columns->columns);
  for (const auto& file : files_in("receipt_datasets")) {
    auto dataset = read_dataset_file(file);
    ASSERT_TRUE(dataset && !dataset->inventory_events.empty());
    dataset->inventory_events.pop_back();
    std::ofstream(file, std::ios::binary | std::ios::trunc) << serialize_dataset(*dataset).value();
  }
  for (std::size_t d = 0; d < columns->columns->datasets.size(); ++d) {
    const auto events = columns->events_of(d);
    ASSERT_FALSE(events) << d;
    EXPECT_EQ(events.error().code, ErrorCode::read_failed);
  }
}

// The weekly update takes the datasets' events from the index's columns,
// the prediction command from the datasets themselves: over the same stored
// data both keep the same snapshot and dataset, and the input check answers
// alike.
TEST_F(StoreIndexAnswers, TheWeeklyUpdateOverTheMergedEventsAnswersAsTheCommandsOverTheDatasets) {
  static const std::regex times(R"(\d{4}-\d{2}-\d{2}T[0-9:.]+\+00:00)");
  static const std::regex ids(R"((weekly_cockpit|inventory_prediction|receipt_dataset)_\d{17}(_\d+)?)");
  auto plain = [](std::string text) { return std::regex_replace(std::regex_replace(text, times, "TIME"), ids, "$1_ID"); };
  // What a call stored: the new snapshot, and the new dataset's import
  // statistics.
  auto stored_by = [&](const std::function<CommandAnswer()>& command) {
    restore();
    const auto snapshots_before = files_in("inventory_predictions");
    const auto datasets_before = files_in("receipt_datasets");
    auto answer = command();
    EXPECT_TRUE(answer.ok) << answer.json;
    std::vector<std::string> out;
    for (const char* folder : {"inventory_predictions", "receipt_datasets"}) {
      const auto& before = std::string(folder) == "receipt_datasets" ? datasets_before : snapshots_before;
      for (const auto& file : files_in(folder)) {
        if (std::find(before.begin(), before.end(), file) != before.end()) continue;
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        if (std::string(folder) == "receipt_datasets") {
          text = parse_json(text).value()["importSummary"].dump();
        }
        out.push_back(plain(text));
      }
    }
    return std::make_pair(answer, out);
  };
  const auto& set = testing::small_data_set();
  const std::string master = (set.root / set.master.csv_path).string();
  auto command_request = [&] {
    std::vector<std::string> listed;
    const auto listing = list_receipt_datasets(data_dir() / "receipt_datasets");
    for (const auto& d : listing.value()) listed.push_back(d.id);
    return Json{{"request", testing::prediction_request_json("2024-06-01", "2024-06-30", files_of_month("202406"),
                                                             master, listed)}}
        .dump();
  };
  const auto [weekly, weekly_stored] = stored_by([&] { return run(request(files_of_month("202406"))); });
  const auto [predicted, predicted_stored] = stored_by([&] { return call("predict_inventory", command_request()); });
  ASSERT_EQ(weekly_stored.size(), 2u);
  EXPECT_EQ(weekly_stored, predicted_stored);
  restore();
  const auto quality = call("analyze_inventory_data_quality", command_request());
  ASSERT_TRUE(quality.ok) << quality.json;
  EXPECT_EQ(parse_json(weekly.json).value()["dataQuality"].dump(), parse_json(quality.json).value().dump());
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

// A dataset or snapshot the application stores is in the index at once, as
// a reading of the new file would have made it.
TEST_F(StoreIndexAnswers, WhatTheStoresWriteIsIndexedAsAReadingWouldIndexIt) {
  const fs::path datasets = data_dir() / "receipt_datasets";
  const fs::path snapshots = data_dir() / "inventory_predictions";
  for (const auto& file : files_in("receipt_datasets")) {
    EXPECT_TRUE(fs::exists(index_dir() / "receipt_datasets" / (file.filename().string() + ".idx"))) << file;
    // And its head alone, which a listing reads.
    EXPECT_TRUE(fs::exists(index_dir() / "receipt_datasets" / "heads" / (file.filename().string() + ".idx"))) << file;
  }
  auto read_all = [&] {
    std::vector<std::string> out;
    const auto loaded = load_all_receipt_datasets(datasets);
    for (const auto& d : loaded.value()) out.push_back(serialize_dataset(d).value());
    const auto listed = list_receipt_datasets(datasets);
    for (const auto& s : listed.value()) out.push_back(to_json_text(s).value());
    const auto reviewed = forecast_review::read_snapshots_for_review(snapshots);
    for (const auto& s : reviewed.value()) out.push_back(serialize_snapshot(s).value());
    const auto summaries = list_prediction_snapshots(snapshots);
    for (const auto& s : summaries.value()) out.push_back(to_json_text(s).value());
    return out;
  };
  const auto with_index = read_all();
  fs::remove_all(index_dir());
  EXPECT_EQ(with_index, read_all());
}

}  // namespace
}  // namespace tavrel
