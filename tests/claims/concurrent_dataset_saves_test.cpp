// Claims datasets saved by several processes at once: driver processes
// taking in the same new claims files, or two pharmacies' files, released
// together. Whatever their timing, a file is stored in one dataset only, and
// one store never takes in two pharmacies.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "claims/claims_test_support.hpp"
#include "claims/dataset_storage.hpp"
#include "support/command_fixtures.hpp"
#include "support/driver_processes.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

class ConcurrentDatasetSaves : public testing::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    const auto& set = testing::small_data_set();
    for (const auto& f : set.claims_files) {
      const std::string path = (set.root / f.relative_path).string();
      if (f.relative_path.find("other_pharmacy") != std::string::npos) {
        other_.push_back(path);
      } else if (!f.copy_of && own_.size() < 2) {
        own_.push_back(path);
      }
    }
    master_ = (set.root / set.master.csv_path).string();
    ASSERT_EQ(own_.size(), 2u);
    ASSERT_EQ(other_.size(), 1u);
  }

  enum class Via { exporting, predicting };
  // The call of process `i` taking in `files`; an export writes into a
  // folder of its own.
  testing::DriverCall call_of(Via via, int i, const std::vector<std::string>& files) {
    if (via == Via::predicting) {
      return {"predict_inventory",
              Json{{"request", testing::prediction_request_json("2024-06-01", "2024-06-07", files, master_)}}.dump()};
    }
    const fs::path out = scratch_.path() / ("out" + std::to_string(i));
    fs::create_directories(out);
    return {"anonymize_and_export_market_csv", testing::market_export_json(files, out.string(), master_).dump()};
  }
  bool wrote_output(int i) const {
    const fs::path out = scratch_.path() / ("out" + std::to_string(i));
    return fs::exists(out) && !fs::is_empty(out);
  }
  fs::path answers() const {
    fs::create_directories(scratch_.path() / "answers");
    return scratch_.path() / "answers";
  }
  std::vector<ReceiptDataset> datasets() const {
    return load_all_receipt_datasets(data_dir() / kReceiptDatasetFolder).value();
  }

  testing::ScratchDir scratch_;
  std::vector<std::string> own_;
  std::vector<std::string> other_;
  std::string master_;
};

TEST_F(ConcurrentDatasetSaves, SameNewFilesAreStoredInOneDataset) {
  const int processes = testing::process_count();
  struct Case {
    const char* label;
    std::function<Via(int)> via;
  };
  const Case cases[] = {
      {"exports", [](int) { return Via::exporting; }},
      {"predictions", [](int) { return Via::predicting; }},
      {"exports and predictions", [](int i) { return i % 2 ? Via::predicting : Via::exporting; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(clear_receipt_datasets(data_dir() / kReceiptDatasetFolder));
    std::vector<testing::DriverCall> calls;
    for (int i = 0; i < processes; ++i) calls.push_back(call_of(c.via(i), i, own_));
    const auto outcomes = testing::run_calls_together(calls, [] {}, answers());
    for (int i = 0; i < processes; ++i) EXPECT_TRUE(outcomes[i].ok) << "process " << i << ": " << outcomes[i].answer;
    const auto stored = datasets();
    ASSERT_EQ(stored.size(), 1u) << "datasets holding the same files";
    EXPECT_EQ(stored[0].file_fingerprints.size(), own_.size());
    EXPECT_EQ(stored[0].input_file_count, own_.size());
    EXPECT_FALSE(stored[0].inventory_events.empty());
  }
}

TEST_F(ConcurrentDatasetSaves, TwoPharmaciesIntoAnEmptyStoreOneIsRefused) {
  const int processes = std::max(2, testing::process_count());
  for (Via via : {Via::exporting, Via::predicting}) {
    SCOPED_TRACE(via == Via::exporting ? "exports" : "predictions");
    ASSERT_TRUE(clear_receipt_datasets(data_dir() / kReceiptDatasetFolder));
    for (int i = 0; i < processes; ++i) fs::remove_all(scratch_.path() / ("out" + std::to_string(i)));
    std::vector<testing::DriverCall> calls;
    for (int i = 0; i < processes; ++i) calls.push_back(call_of(via, i, i % 2 ? other_ : own_));
    const auto outcomes = testing::run_calls_together(calls, [] {}, answers());

    const auto stored = datasets();
    ASSERT_EQ(stored.size(), 1u);
    // The own files are two, the other pharmacy's one: the dataset tells
    // which pharmacy came first; every process of the other was refused.
    const bool own_first = stored[0].file_fingerprints.size() == own_.size();
    for (int i = 0; i < processes; ++i) {
      const bool own = i % 2 == 0;
      EXPECT_EQ(outcomes[i].ok, own == own_first) << "process " << i << ": " << outcomes[i].answer;
      if (!outcomes[i].ok) {
        EXPECT_NE(outcomes[i].answer.find("UNSAFE_OUTPUT_DETECTED"), std::string::npos) << outcomes[i].answer;
      }
      // A refused export writes nothing.
      if (via == Via::exporting) {
        EXPECT_EQ(wrote_output(i), own == own_first) << "process " << i;
      }
    }
  }
}

// Exports into one folder at once: each names a file of its own, none fails
// on a name another took meanwhile, and each file is whole.
TEST_F(ConcurrentDatasetSaves, ExportsIntoOneFolderAtOnceEachWriteAFileOfTheirOwn) {
  const int processes = testing::process_count();
  const fs::path out = scratch_.path() / "shared_out";
  fs::create_directories(out);
  const testing::DriverCall call{"anonymize_and_export_market_csv",
                                 testing::market_export_json(own_, out.string(), master_).dump()};
  const auto outcomes = testing::run_calls_together(std::vector(processes, call), [] {}, answers());
  std::set<std::string> answered;
  for (int i = 0; i < processes; ++i) {
    ASSERT_TRUE(outcomes[i].ok) << "process " << i << ": " << outcomes[i].answer;
    answered.insert(parse_json(outcomes[i].answer).value()["outputCsvPath"].get<std::string>());
  }
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(processes));
  std::set<std::string> written;
  std::string first;
  for (const auto& entry : fs::directory_iterator(out)) {
    written.insert(entry.path().string());
    const auto text = read_file(entry.path()).value();
    if (first.empty()) first = text;
    EXPECT_EQ(text, first) << entry.path();
  }
  EXPECT_EQ(written, answered);
  EXPECT_TRUE(first.starts_with("drug_name,yj_codes,INDEX\n")) << first;
}

}  // namespace
}  // namespace tavrel
