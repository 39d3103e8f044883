#include "claims/claims_intake.hpp"

#include <gtest/gtest.h>

#include "claims/claims_test_support.hpp"
#include "claims/patient_key.hpp"

namespace tavrel {
namespace {

std::string claims(const std::string& pharmacy_code, const std::string& drug = "610000001") {
  return "YK,1,13,4," + pharmacy_code + ",,薬局\r\nRE,1,1127,202404,患者\r\nCZ,1,20240410,,,14\r\nIY,1," + drug +
         ",1\r\n";
}

// Events as the tests compare them: file by file, the drug and the keys.
std::vector<std::string> described(const ExtractionResult& extraction) {
  std::vector<std::string> out;
  EventKey::TextBuffer buffer;
  for (const auto& e : extraction.events) {
    out.push_back(std::string(e.drug_code.str()) + "/" + std::string(e.patient_key.text(buffer)) + "/" +
                  std::to_string(e.drug_line_ordinal));
  }
  for (const auto& w : extraction.warnings) out.push_back("warning " + w.message + " " + w.file_name.value_or(""));
  for (const auto& e : extraction.errors) out.push_back("error " + e.message + " " + e.file_name.value_or(""));
  out.push_back(std::to_string(extraction.processed_file_count) + " files, " + std::to_string(extraction.line_count) +
                " lines");
  return out;
}

class ClaimsIntakeTest : public ::testing::Test {
 protected:
  void SetUp() override { key_.fill(5); }
  testing::ScratchDir files_;
  SecretKey key_{};
};

// One read of the selection gives every step what it read from the paths
// before: the pharmacy, the repeat-free selection and the events.
TEST_F(ClaimsIntakeTest, OneReadServesEveryStep) {
  const auto a = files_.write("a.cyo", claims("1", "610000001"));
  const auto a_copy = files_.write("sub/copy.cyo", claims("1", "610000001"));
  const auto b = files_.write("b.cyo", "IY,1,620000002,1\r\n");
  const std::optional<DrugMaster> no_master;

  const ClaimsIntake intake = take_in_claims({a, b, a_copy}, key_, no_master, IntakeEvents::with);
  ASSERT_EQ(intake.files.size(), 3u);
  EXPECT_EQ(intake.files[1]->text, "IY,1,620000002,1\r\n");
  EXPECT_EQ(intake.files[1]->file_name, "b.cyo");
  EXPECT_EQ(intake.pharmacy.value(), pharmacy_fingerprint(key_, "13|4|1"));
  EXPECT_EQ(intake.selection->unique_file_paths, (std::vector<std::string>{a, b}));
  EXPECT_EQ(intake.selection->unique_file_fingerprints,
            (std::vector<std::string>{receipt_file_fingerprint(key_, claims("1", "610000001")),
                                      receipt_file_fingerprint(key_, std::string("IY,1,620000002,1\r\n"))}));
  EXPECT_EQ(intake.selection->repeated_file_count, 1u);
  // The events are those of the repeat-free selection; every path's repeat
  // the copy, under its own name.
  EXPECT_EQ(described(*intake.extraction), described(extract_events(std::vector<std::string>{a, b}, no_master, key_)));
  EXPECT_EQ(described(extraction_of_every_path(intake, no_master)),
            described(extract_events(std::vector<std::string>{a, b, a_copy}, no_master, key_)));
  const auto unique = intake.files_at(intake.selection->unique_file_paths);
  ASSERT_EQ(unique.size(), 2u);
  EXPECT_EQ(unique[0], &*intake.files[0]);
  EXPECT_EQ(unique[1], &*intake.files[1]);

  // Without events nothing is extracted.
  EXPECT_FALSE(take_in_claims({a}, key_, no_master, IntakeEvents::without).extraction);
}

// Each step meets a failure where it met it reading the paths itself: the
// pharmacy check at the first failing file in selection order, whether it
// does not read or its lines before the pharmacy record do not; the
// fingerprints at any file whose bytes could not be read; the events with
// an error entry for each file that could not be read.
TEST_F(ClaimsIntakeTest, FailuresWhereEachStepMeetsThem) {
  const auto a = files_.write("a.cyo", claims("1"));
  const auto b = files_.write("b.cyo", claims("2", "620000002"));
  const auto open_quote = files_.write("quote.cyo", "IY,\"1\r\nYK,1,13,4,1\r\n");
  const auto undecodable = files_.write("bad.cyo", "\xEF\xBB\xBF\x82\xA0\r\n");
  const auto missing = (files_.path() / "missing.cyo").string();
  const std::optional<DrugMaster> no_master;
  const std::string several =
      "選択した.cyoに複数の薬局データが含まれる可能性があります。薬局ごとに分けて取り込んでください。";

  const auto none = files_.write("none.cyo", "IY,1,630000003,1\r\n");
  using Pharmacy = Result<std::optional<std::string>>;
  struct Case {
    const char* label;
    std::vector<std::string> paths;
    Pharmacy pharmacy;
    bool fingerprinted;
    std::uint64_t unreadable;
  };
  const Case cases[] = {
      {"an open quote before the pharmacy record", {a, open_quote, missing},
       std::unexpected(Error{ErrorCode::parse_failed, "レセプト行を解析できませんでした。", "quote.cyo"}), false, 1},
      {"a missing file first", {a, missing, open_quote},
       std::unexpected(Error{ErrorCode::file_not_found, "ファイルが見つかりません。", "missing.cyo"}), false, 1},
      {"bytes that do not decode are still fingerprinted", {undecodable, a},
       std::unexpected(Error{ErrorCode::encoding_detection_failed, "文字コードを判定できませんでした。", "bad.cyo"}),
       true, 1},
      {"two pharmacies", {a, b}, std::unexpected(Error{ErrorCode::parse_failed, several, std::nullopt}), true, 0},
      {"one pharmacy and a file without one", {none, a}, pharmacy_fingerprint(key_, "13|4|1"), true, 0},
      {"nothing selected", {}, std::optional<std::string>(), true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ClaimsIntake intake = take_in_claims(c.paths, key_, no_master, IntakeEvents::with);
    EXPECT_EQ(intake.pharmacy, c.pharmacy);
    EXPECT_EQ(intake.selection.has_value(), c.fingerprinted);
    if (!c.fingerprinted) {
      EXPECT_EQ(intake.selection.error().message, "選択した.cyoを読み取れませんでした。");
    }
    EXPECT_EQ(intake.extraction->errors.size(), c.unreadable);
    EXPECT_EQ(described(extraction_of_every_path(intake, no_master)),
              described(extract_events(c.paths, no_master, key_)));
  }
}

}  // namespace
}  // namespace tavrel
