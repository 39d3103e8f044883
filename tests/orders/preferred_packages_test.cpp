/*
 * Tests the store of preferred order packages, which holds one saved package per drug key in a
 * JSON file under the data folder. First come the reading rules for OrderPackageCandidate. The
 * fixture then drives the get and save commands through call, or the read and save functions
 * directly. Together the tests fix the file layout and key order, sorting by drug key bytes,
 * replacement on save, the error codes for broken or unreachable files, and that a get without a
 * file or a refused request creates nothing.
 */
#include <gtest/gtest.h>

#include "orders/preferred_packages.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

using testing::DataDirTest;

// A candidate as the order screen would send it, with `extra` spliced in
// before the closing brace (or replacing everything when `whole` is given).
std::string candidate_json(std::string_view key = "sales:04987123456789", std::string_view extra = "") {
  // The text is built by hand so key order, repeated keys and number forms such as 10 versus 100.0
  // are exactly as a test needs. Appending extra after preferred can add a new key or repeat an
  // existing one.
  return std::string(R"({"packageKey":")") + std::string(key) +
         R"(","label":"PTP / 包装単位 10錠 / 包装総量 100錠","packageUnitQuantity":10,"packageUnitUnit":"錠",)"
         R"("packageTotalQuantity":100.0,"packageTotalUnit":"錠","packageQuantity":100,"packageUnit":"錠",)"
         R"("packageForm":"PTP","salesPackageUnitCode":"04987123456789","hot13":"1234567010101",)"
         R"("individualDrugCode":"2171022F1020","receiptCodes":["620000001"],"unitMatches":true,"preferred":true)" +
         std::string(extra) + "}";
}

// Commands take their argument under request, holding the drug key and the candidate text as
// given.
std::string save_payload(std::string_view drug_key, const std::string& package) {
  return R"({"request":{"drugKey":")" + std::string(drug_key) + R"(","package":)" + package + "}}";
}

TEST(OrderPackageCandidate, ReadingRules) {
  struct Case {
    const char* label;
    std::string json;
    bool accepted;
  };
  const std::string base = candidate_json();
  auto without = [&](std::string_view key) {
    Json j = parse_json(base).value();
    j.erase(std::string(key));
    return j.dump();
  };
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = base;
    // Replaces only the first occurrence. The text must be present, because a position of npos
    // would make replace throw.
    return text.replace(text.find(from), from.size(), to);
  };
  auto with = [&](std::string_view key, Json value) {
    Json j = parse_json(base).value();
    j[std::string(key)] = std::move(value);
    return j.dump();
  };
  // Optional quantity, unit and code fields may be missing or null. The two flags, the code list
  // and required texts must be present with the right types, and a repeated key is refused. A
  // negative fractional quantity is still accepted.
  const Case cases[] = {
      {"complete", base, true},
      {"unknown keys ignored", candidate_json("sales:1", R"(,"note":"x")"), true},
      {"optional quantity missing", without("packageUnitQuantity"), true},
      {"optional unit null", with("packageTotalUnit", nullptr), true},
      {"optional sales code missing", without("salesPackageUnitCode"), true},
      {"unitMatches missing", without("unitMatches"), false},
      {"preferred missing", without("preferred"), false},
      {"receiptCodes missing", without("receiptCodes"), false},
      {"required text null", with("packageForm", nullptr), false},
      {"quantity as text", with("packageQuantity", "100"), false},
      {"flag as number", with("preferred", 1), false},
      {"code list with a number", with("receiptCodes", Json::array({1})), false},
      {"key given twice", candidate_json("sales:1", R"(,"label":"again")"), false},
      {"quantity too large for a double", replaced(R"("packageQuantity":100,)", R"("packageQuantity":1e999,)"), false},
      {"quantity negative and fractional", replaced(R"("packageQuantity":100,)", R"("packageQuantity":-2.5,)"), true},
  };
  for (const auto& c : cases) {
    auto read = read_json_text<OrderPackageCandidate>(c.json);
    EXPECT_EQ(read.has_value(), c.accepted) << c.label << ": " << (read ? "" : read.error().message);
  }
  auto read = read_json_text<OrderPackageCandidate>(without("packageUnitUnit"));
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->package_unit_unit);
  EXPECT_EQ(read->package_quantity, 100);
  // Written back with every key, the absent one as null, numbers as doubles.
  std::string expected = replaced(R"("packageUnitUnit":"錠")", R"("packageUnitUnit":null)");
  // 13 is the length of Quantity":10, which first occurs at packageUnitQuantity. The writer
  // renders that value as 10.0, just as it renders packageQuantity as 100.0.
  expected.replace(expected.find(R"(Quantity":10,)"), 13, R"(Quantity":10.0,)");
  expected.replace(expected.find(R"("packageQuantity":100,)"), 22, R"("packageQuantity":100.0,)");
  EXPECT_EQ(to_json_text(*read).value(), expected);
}

// Uses data_dir, call, read_file and write_data_file from DataDirTest. file() gives the path where
// the commands are expected to keep the store.
class PreferredPackages : public DataDirTest {
 protected:
  std::filesystem::path file() const { return data_dir() / "order_recommendation" / "preferred_order_packages.json"; }
  // The <missing> marker lets a comparison show that the file is absent instead of failing on an
  // empty value.
  std::string file_text() const { return read_file(file()).value_or("<missing>"); }

  std::vector<std::string> stored_keys() const {
    std::vector<std::string> keys;
    // value() throws when the read fails, which ends the test with an error.
    const auto list = read_preferred_order_packages(file()).value();
    for (const auto& p : list) keys.push_back(p.drug_key);
    return keys;
  }
};

TEST_F(PreferredPackages, GetWithoutFileIsEmptyAndCreatesNothing) {
  // A get with no file returns an empty list and does not create the data folder.
  auto a = call("get_preferred_order_packages_command");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json, "[]");
  EXPECT_FALSE(std::filesystem::exists(data_dir()));
}

TEST_F(PreferredPackages, SaveStoresThePackageWithoutSelectionFlags) {
  auto a = call("save_preferred_order_package_command", save_payload("yj:2171022F1020", candidate_json()));
  ASSERT_TRUE(a.ok) << a.json;
  Json saved = parse_json(a.json).value();
  std::vector<std::string> keys;
  for (const auto& [k, v] : saved.items()) keys.push_back(k);
  // The saved entry keeps the candidate's keys in their order, drops unitMatches and preferred,
  // and adds savedAt, a UTC timestamp with an explicit +00:00 offset.
  EXPECT_EQ(keys, (std::vector<std::string>{"drugKey", "packageKey", "label", "packageUnitQuantity",
                                            "packageUnitUnit", "packageTotalQuantity", "packageTotalUnit",
                                            "packageQuantity", "packageUnit", "packageForm",
                                            "salesPackageUnitCode", "hot13", "individualDrugCode", "receiptCodes",
                                            "savedAt"}));
  EXPECT_EQ(saved["drugKey"], "yj:2171022F1020");
  EXPECT_EQ(saved["label"], "PTP / 包装単位 10錠 / 包装総量 100錠");
  EXPECT_TRUE(saved["savedAt"].get<std::string>().ends_with("+00:00"));

  // The file uses two-space indentation with no trailing newline, and non-ASCII text is stored as
  // UTF-8 rather than escaped.
  const std::string text = file_text();
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"drugKey\": \"yj:2171022F1020\",\n")) << text;
  EXPECT_TRUE(text.ends_with("\n  }\n]"));
  EXPECT_EQ(text.find("unitMatches"), std::string::npos);
  EXPECT_EQ(text.find("preferred"), std::string::npos);
  EXPECT_NE(text.find("包装総量"), std::string::npos);  // not escaped

  auto listed = call("get_preferred_order_packages_command");
  // The list from get holds the saved entry text byte for byte.
  EXPECT_EQ(listed.json, "[" + a.json + "]");
  // Only the file itself is left in the folder: no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file().parent_path()), {}), 1);
}

TEST_F(PreferredPackages, SavingAgainReplacesTheDrugsEntry) {
  const auto path = file();
  // Both saves use the drug key yj:1, so the second replaces the first, and the stored entry
  // equals what save returned.
  SavePreferredOrderPackageRequest first{"yj:1", read_json_text<OrderPackageCandidate>(candidate_json("sales:1")).value()};
  SavePreferredOrderPackageRequest second{"yj:1", read_json_text<OrderPackageCandidate>(candidate_json("sales:2")).value()};
  ASSERT_TRUE(save_preferred_order_package(path, first));
  auto saved = save_preferred_order_package(path, second);
  ASSERT_TRUE(saved);
  auto list = read_preferred_order_packages(path).value();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], *saved);
  EXPECT_EQ(list[0].package_key, "sales:2");
}

TEST_F(PreferredPackages, EntriesAreSortedByDrugKeyBytes) {
  // Keys compare as raw bytes: the empty key comes first, then name:, receipt: and yj:, and
  // uppercase ASCII sorts before lowercase.
  for (const char* key : {"yj:2171022F1020", "name:アムロジピン錠5mg", "receipt:620000001", "yj:abc", "yj:ABC", ""}) {
    ASSERT_TRUE(call("save_preferred_order_package_command", save_payload(key, candidate_json())).ok) << key;
  }
  EXPECT_EQ(stored_keys(), (std::vector<std::string>{"", "name:アムロジピン錠5mg", "receipt:620000001",
                                                     "yj:2171022F1020", "yj:ABC", "yj:abc"}));
}

TEST_F(PreferredPackages, HandEditedDuplicatesAreKeptUntilTheirKeyIsSaved) {
  SavePreferredOrderPackageRequest request{"b", read_json_text<OrderPackageCandidate>(candidate_json()).value()};
  ASSERT_TRUE(save_preferred_order_package(file(), request));
  Json entry = parse_json(file_text()).value()[0];
  Json twice = Json::array({entry, entry});
  // The duplicate is written by hand, because saving the same key again would replace the entry
  // instead.
  write_data_file("order_recommendation/preferred_order_packages.json", twice.dump(2));

  // Reading keeps both copies, and saving another key keeps them too. Only saving b itself
  // collapses them into one entry.
  EXPECT_EQ(stored_keys(), (std::vector<std::string>{"b", "b"}));
  request.drug_key = "a";
  ASSERT_TRUE(save_preferred_order_package(file(), request));
  EXPECT_EQ(stored_keys(), (std::vector<std::string>{"a", "b", "b"}));
  request.drug_key = "b";
  ASSERT_TRUE(save_preferred_order_package(file(), request));
  EXPECT_EQ(stored_keys(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(PreferredPackages, BrokenFilesFailAndAreLeftAlone) {
  struct Case {
    const char* label;
    const char* content;
  };
  const Case cases[] = {
      {"zero bytes", ""},
      {"not an array", "{}"},
      {"entry without savedAt", R"([{"drugKey":"a"}])"},
      {"cut short", "[\n  {\n    \"drugKey\": \"a\","},
  };
  // Each broken file makes both get and save fail with PARSE_FAILED, and the save leaves the
  // content byte for byte as it was.
  for (const auto& c : cases) {
    write_data_file("order_recommendation/preferred_order_packages.json", c.content);
    auto get = call("get_preferred_order_packages_command");
    EXPECT_FALSE(get.ok) << c.label;
    EXPECT_EQ(get.json, R"({"code":"PARSE_FAILED","message":"いつもの包装単位を解析できませんでした。"})") << c.label;
    auto save = call("save_preferred_order_package_command", save_payload("a", candidate_json()));
    EXPECT_EQ(save.json, get.json) << c.label;
    EXPECT_EQ(file_text(), c.content) << c.label;
  }
}

TEST_F(PreferredPackages, UnreadableFileAndUnwritableFolder) {
  // A folder at the file's path cannot be read as a file, so get reports READ_FAILED rather than a
  // parse error.
  std::filesystem::create_directories(file());  // a folder where the file belongs
  EXPECT_EQ(call("get_preferred_order_packages_command").json,
            R"({"code":"READ_FAILED","message":"いつもの包装単位を読み取れませんでした。"})");
  std::filesystem::remove(file());

  std::filesystem::remove_all(data_dir());
  // A plain file where the order_recommendation folder should be stops the folder from being
  // created, so save reports OUTPUT_WRITE_FAILED.
  write_data_file("order_recommendation", "a file where the folder belongs");
  EXPECT_EQ(call("save_preferred_order_package_command", save_payload("a", candidate_json())).json,
            R"({"code":"OUTPUT_WRITE_FAILED","message":"いつもの包装単位の保存フォルダを作成できませんでした。"})");
}

TEST_F(PreferredPackages, RequestWithoutSelectionFlagsIsRefusedBeforeAnythingRuns) {
  Json package = parse_json(candidate_json()).value();
  package.erase("unitMatches");
  // The argument is rejected while it is being read, before the store is touched. The error is a
  // plain JSON string that names the missing field, and the data folder is never created.
  auto a = call("save_preferred_order_package_command", save_payload("a", package.dump()));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json,
            R"("invalid args `request` for command `save_preferred_order_package_command`: missing field `unitMatches`")");
  EXPECT_FALSE(std::filesystem::exists(data_dir()));
}

}  // namespace
}  // namespace tavrel
