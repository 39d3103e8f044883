#include "claims/dataset_events.hpp"

#include <gtest/gtest.h>

#include "claims/claims_test_support.hpp"

namespace tavrel {
namespace {

class DatasetEventsTest : public testing::DataDirTest {
 protected:
  testing::ScratchDir files_;
};

TEST_F(DatasetEventsTest, KeyedEventsOncePerMergeKeyInKeyOrder) {
  std::vector<SafeWarning> warnings;
  EXPECT_TRUE(build_inventory_events_for_dataset({}, std::nullopt, warnings).empty());
  EXPECT_TRUE(warnings.empty());

  const auto a = files_.write("a.cyo",
                              "RE,1,1127,202404,患者A,19600101,20240410\r\n"
                              "IY,1,610000001,2\r\nIY,1,620000002,1\r\n");
  const std::string gone = (files_.path() / "gone.cyo").string();
  // The same file twice gives the same events, kept once.
  DatasetEvents made = build_dataset_events({a, gone, a}, std::nullopt, warnings);
  ASSERT_EQ(made.events.size(), 2u);
  EXPECT_LT(made.events[0].event_identity_key, made.events[1].event_identity_key);
  for (const auto& e : made.events) {
    EXPECT_EQ(e.stored_patient_key.size(), 64u);
    EXPECT_EQ(e.event_dedup_key, e.event_content_key);
  }
  EXPECT_EQ(made.failed_file_names, std::vector<std::string>{"gone.cyo"});
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings.back(),
            (SafeWarning{WarningCode::file_skipped, "一部の.cyoから在庫予測用の加工イベントを作成できませんでした。",
                         std::nullopt, std::nullopt, 1}));
}

}  // namespace
}  // namespace tavrel
