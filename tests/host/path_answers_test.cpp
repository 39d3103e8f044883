/*
 * Checks how chosen and dropped paths become answers for the page: `chooser_answer` gives JSON
 * (one string, or an array when `multiple`) or a refusal, `drop_answer` gives the usable paths
 * plus an optional refusal, and `drag_event_detail` wraps paths in an event object. Any path that
 * is not valid UTF-8 is refused. The refusal names it by its last non-empty part, between 「 and 」,
 * as the `shown` column gives. One such path refuses a whole dialog choice, while a drop keeps the
 * other paths in order.
 */
#include "host/path_answers.hpp"

#include <gtest/gtest.h>

#include "platform/json.hpp"
#include "platform/text_decoding.hpp"

namespace tavrel::host {
namespace {

// One path and the name a refusal must show for it; the case's `refused` state is decided by
// `shown` alone, so a new row with non-empty `shown` must be a path the host refuses.
struct NameCase {
  const char* label;
  std::string path;
  std::string shown;  // how a refusal names it; empty for a UTF-8 path
};

// Shift_JIS: レセプト = 83 8C 83 5A 83 76 83 67, 薬 = 96 F2.
const std::vector<NameCase> kNames = {
    {"utf-8 japanese", "/tmp/レセプト 1.cyo", ""},
    {"utf-8 with quote and backslash", "/tmp/a\"b\\c.CYO", ""},
    {"shift_jis file name", "/tmp/\x83\x8C\x83\x5A\x83\x76\x83\x67.cyo", "レセプト.cyo"},
    {"shift_jis folder, ascii file", "/home/\x96\xF2/a.cyo", "a.cyo"},
    {"shift_jis folder name", "/home/\x96\xF2/", "薬"},
    {"latin-1 byte", "/tmp/caf\xE9.cyo", "caf\uFFFD.cyo"},
    {"cut sequence", "/tmp/a\xE3.cyo", "a\uFFFD.cyo"},
    {"overlong slash, read as half-width kana", "/tmp/\xC0\xAF.cyo", "ﾀｯ.cyo"},
    {"byte never in either", "/tmp/\xFF.cyo", "\uFFFD.cyo"},
};

// Turns a JSON array into strings; `get<std::string>` throws on any element that is not a string,
// so a malformed answer fails the test loudly.
std::vector<std::string> parsed_strings(const Json& value) {
  std::vector<std::string> out;
  for (const auto& v : value) out.push_back(v.get<std::string>());
  return out;
}

TEST(PathAnswers, EachNameAloneThroughTheDialogAndTheDrop) {
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.label);
    const bool refused = !c.shown.empty();
    // Each path is tried both as a single choice and as a multiple choice, since the two produce
    // differently shaped JSON.
    for (bool multiple : {false, true}) {
      auto answer = chooser_answer({c.path}, multiple);
      ASSERT_EQ(answer.has_value(), !refused);
      if (refused) {
        // The refusal text must itself be valid UTF-8 even though the path it names is not.
        EXPECT_TRUE(is_valid_utf8(answer.error()));
        EXPECT_NE(answer.error().find("「" + c.shown + "」"), std::string::npos) << answer.error();
        EXPECT_TRUE(answer.error().ends_with("もう一度選んでください。"));
      } else {
        auto parsed = parse_json(*answer);
        ASSERT_TRUE(parsed) << *answer;
        // The path comes back byte for byte.
        EXPECT_EQ(multiple ? parsed_strings(*parsed) : std::vector{parsed->get<std::string>()},
                  std::vector{c.path});
      }
    }
    auto drop = drop_answer({c.path});
    EXPECT_EQ(drop.paths, refused ? std::vector<std::string>{} : std::vector{c.path});
    ASSERT_EQ(drop.refusal.has_value(), refused);
    if (refused) {
      EXPECT_TRUE(is_valid_utf8(*drop.refusal));
      EXPECT_NE(drop.refusal->find("「" + c.shown + "」"), std::string::npos) << *drop.refusal;
    }
  }
}

TEST(PathAnswers, MixedDropKeepsTheUsablePathsInOrderAndNamesTheRest) {
  std::vector<std::string> dropped;
  std::vector<std::string> usable;
  for (const auto& c : kNames) {
    dropped.push_back(c.path);
    if (c.shown.empty()) usable.push_back(c.path);
  }
  // All nine rows dropped at once: the three UTF-8 paths come back in table order, and the six
  // refused ones appear as three names followed by a count of four.
  auto drop = drop_answer(dropped);
  EXPECT_EQ(drop.paths, usable);
  ASSERT_TRUE(drop.refusal);
  // Three names are shown, the others counted.
  EXPECT_NE(drop.refusal->find("「レセプト.cyo」、「a.cyo」、「薬」ほか4件。"), std::string::npos) << *drop.refusal;

  auto detail = parse_json(drag_event_detail("drop", drop.paths));
  ASSERT_TRUE(detail);
  EXPECT_EQ((*detail)["type"], "drop");
  EXPECT_EQ(parsed_strings((*detail)["paths"]), usable);
}

TEST(PathAnswers, OneBadNameRefusesTheWholeChoice) {
  // The user chose these together; a partial answer would lose one unseen.
  auto answer = chooser_answer({"/tmp/a.cyo", "/tmp/\x83\x8C.cyo", "/tmp/b.cyo"}, true);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "次のファイルは名前の文字コード（Shift_JISなど）に対応していないため使えません：「レ.cyo」。"
            "ファイル名またはフォルダ名を付け直してから、もう一度選んでください。");
}

TEST(PathAnswers, EmptyChoices) {
  // An empty choice is an answer, not a refusal: JSON null for a single choice and an empty array
  // for a multiple one.
  EXPECT_EQ(chooser_answer({}, false).value(), "null");
  EXPECT_EQ(chooser_answer({}, true).value(), "[]");
  auto drop = drop_answer({});
  EXPECT_TRUE(drop.paths.empty());
  EXPECT_FALSE(drop.refusal);
  // Exact text: the detail object has no spaces, and its key order is type then paths.
  EXPECT_EQ(drag_event_detail("enter", {}), R"({"type":"enter","paths":[]})");
}

}  // namespace
}  // namespace tavrel::host
