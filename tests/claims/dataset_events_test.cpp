/*
 * Checks build_dataset_events on no files and on one claims file passed twice. Events come out
 * once per key, sorted by identity key, each with a 64-character stored patient key. The warnings
 * hold only those the extraction raised.
 */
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
  // An empty span with no master still counts as extracted, and gives no events and no warnings.
  DatasetEvents none = build_dataset_events(std::span<const ClaimsText* const>(), std::nullopt, warnings);
  EXPECT_TRUE(none.extracted);
  EXPECT_TRUE(none.events.empty());
  EXPECT_TRUE(warnings.empty());

  const auto a = read_claims_file(files_.write("a.cyo",
                                               "RE,1,1127,202404,患者A,19600101,20240410\r\n"
                                               "IY,1,610000001,2\r\nIY,1,620000002,1\r\n"))
                     .value();
  // The same file twice gives the same events, kept once.
  const ClaimsText* files[] = {&a, &a};
  DatasetEvents made = build_dataset_events(files, std::nullopt, warnings);
  EXPECT_TRUE(made.extracted);
  // The file holds two IY rows, so two events are expected; passing the file a second time adds
  // none.
  ASSERT_EQ(made.events.size(), 2u);
  EXPECT_LT(made.events[0].event_identity_key, made.events[1].event_identity_key);
  for (const auto& e : made.events) {
    EXPECT_EQ(e.stored_patient_key.size(), 64u);
    EXPECT_EQ(e.event_dedup_key, e.event_content_key);
  }
  // Only the extraction's own warnings, one a file: no days supply.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].message, "処方日数を取得できない医薬品があります。対象行は安全側に倒します。");
  EXPECT_EQ(warnings[1].file_name, "a.cyo");
}

}  // namespace
}  // namespace tavrel
