/*
 * Tests the settings and legal-consent commands against a per-test data folder. Settings read as
 * fixed defaults when no file exists, without creating one. They are stored pretty-printed with
 * unknown fields dropped, and an out-of-range `decimalPlaces` is rejected before anything is
 * written. Damaged or unreadable files map to coded errors while `settings_or_default` falls back
 * to defaults. Consent is accepted only for the current document versions, the stored record is
 * judged by those versions, and a refused request leaves the existing file as it was.
 */
#include "app_version.hpp"
#include "commands/legal_consent.hpp"
#include "records/settings.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

using testing::DataDirTest;

// The defaults as `get_settings` answers them: compact, in field order, with each optional text as
// null.
constexpr const char* kDefaults =
    R"({"csvWithBom":true,"includeQuantityStatsByDefault":false,"decimalPlaces":2,"confirmOverwrite":true,"checkUpdatesOnStartup":false,"saveHistory":true,"includeInputFileNamesInReport":true,"drugMasterPath":null,"drugMasterImportedAt":null,"adoptedMedicineUploadUrl":null,"deadStockCandidateUploadUrl":null})";

class Settings : public DataDirTest {};

TEST_F(Settings, DefaultsWithoutAFileAndNothingWritten) {
  auto a = call("get_settings");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json, kDefaults);
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "settings.json"));
}

TEST_F(Settings, UpdateStoresPrettyAndReadsBack) {
  // 200 is kept as given, `extra` is dropped, and this answer is what a later read gives back.
  auto a = call("update_settings",
                R"({"settings":{"csvWithBom":false,"includeQuantityStatsByDefault":true,"decimalPlaces":200,"confirmOverwrite":true,"checkUpdatesOnStartup":true,"saveHistory":false,"includeInputFileNamesInReport":true,"drugMasterPath":"/m/y.zip","extra":1}})");
  ASSERT_TRUE(a.ok) << a.json;
  auto stored = read_file(data_dir() / "settings.json").value();
  // The stored file uses a two-space indent, one field per line, in the same order as the answer.
  EXPECT_TRUE(stored.starts_with("{\n  \"csvWithBom\": false,\n  \"includeQuantityStatsByDefault\": true,\n  \"decimalPlaces\": 200,"));
  EXPECT_TRUE(stored.ends_with("\"deadStockCandidateUploadUrl\": null\n}"));
  EXPECT_EQ(stored.find("extra"), std::string::npos);
  EXPECT_EQ(call("get_settings").json, a.json);
  EXPECT_EQ(settings_or_default().drug_master_path, "/m/y.zip");
}

TEST_F(Settings, OutOfRangeDecimalPlacesRejectedBeforeRunning) {
  // Both values fail while 200 passed in the update test, so the accepted range ends somewhere in
  // between.
  for (const char* places : {"256", "-1"}) {
    std::string settings = std::string(kDefaults);
    // 17 is the length of `"decimalPlaces":2`, so only that field's value is swapped for the
    // out-of-range one.
    settings.replace(settings.find("\"decimalPlaces\":2"), 17, std::string("\"decimalPlaces\":") + places);
    auto a = call("update_settings", "{\"settings\":" + settings + "}");
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.json.starts_with("\"invalid args `settings` for command `update_settings`: ")) << a.json;
  }
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "settings.json"));
}

TEST_F(Settings, DamagedFiles) {
  struct Case {
    const char* content;
    const char* answer;
  };
  const char* parse = R"({"code":"PARSE_FAILED","message":"設定を解析できませんでした。"})";
  // An empty file, a file lacking required fields and a wrong type all answer PARSE_FAILED, while
  // settings_or_default still gives the defaults.
  for (auto [content, answer] : {Case{"", parse}, Case{"{\"csvWithBom\":true}", parse},
                                 Case{"{\"csvWithBom\":1}", parse}}) {
    write_data_file("settings.json", content);
    EXPECT_EQ(call("get_settings").json, answer) << content;
    EXPECT_EQ(settings_or_default(), AppSettings{});
  }
  std::filesystem::remove(data_dir() / "settings.json");
  // A folder standing at the file's name turns the read into READ_FAILED rather than a parse
  // error.
  std::filesystem::create_directories(data_dir() / "settings.json");
  EXPECT_EQ(call("get_settings").json, R"({"code":"READ_FAILED","message":"設定を読み取れませんでした。"})");
  // A folder in the way of the file cannot be replaced.
  EXPECT_EQ(call("update_settings", std::string("{\"settings\":") + kDefaults + "}").json,
            R"({"code":"OUTPUT_WRITE_FAILED","message":"設定を保存できませんでした。"})");
}

TEST_F(Settings, MissingOptionalTextReadsAsAbsent) {
  write_data_file("settings.json",
                  R"({"csvWithBom":true,"includeQuantityStatsByDefault":false,"decimalPlaces":3,"confirmOverwrite":true,"checkUpdatesOnStartup":false,"saveHistory":true,"includeInputFileNamesInReport":true,"drugMasterImportedAt":""})");
  // Read directly rather than through the dispatcher, to see the optional fields as values.
  auto s = get_settings();
  ASSERT_TRUE(s.has_value());
  // A missing optional text stays absent, while an empty string in the file is kept as an empty
  // value.
  EXPECT_FALSE(s->drug_master_path.has_value());
  EXPECT_EQ(s->drug_master_imported_at, "");
  EXPECT_EQ(s->decimal_places, 3);
}

TEST_F(Settings, NoHomeFolderMeansNoDataFolder) {
  // HOME may be unset, so an empty text stands in for it when restoring.
  const std::string home = ::getenv("HOME") ? ::getenv("HOME") : "";
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", root().c_str(), 1);
  EXPECT_TRUE(call("get_settings").ok);  // a home folder is enough
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  ASSERT_TRUE(call("update_settings", std::string("{\"settings\":") + kDefaults + "}").ok);
  EXPECT_TRUE(std::filesystem::exists(root() / ".local/share/tavrelorrin/settings.json"));
  ::setenv("HOME", home.c_str(), 1);
}

class Consent : public DataDirTest {
 protected:
  // Builds an accept request in which `terms` changes only the terms version. The `extra` field is
  // expected to be left out of the stored record.
  static std::string request(const char* terms = "tavrel_orrin_terms_2026_07_01") {
    return std::string(R"({"request":{"termsVersion":")") + terms +
           R"(","privacyVersion":"tavrel_orrin_privacy_2026_07_01","dpaVersion":"tavrel_orrin_dpa_2026_07_01","extra":"x"}})";
  }
};

TEST_F(Consent, FirstStartIsNotAccepted) {
  // With no stored record, accepted is false and the current versions are still reported.
  EXPECT_EQ(call("get_legal_consent").json,
            R"({"accepted":false,"currentTermsVersion":"tavrel_orrin_terms_2026_07_01","currentPrivacyVersion":"tavrel_orrin_privacy_2026_07_01","currentDpaVersion":"tavrel_orrin_dpa_2026_07_01","record":null})");
}

TEST_F(Consent, AcceptStoresRecordAndAnswersAccepted) {
  auto a = call("accept_legal_consent", request());
  ASSERT_TRUE(a.ok) << a.json;
  auto status = parse_json(a.json).value();
  EXPECT_TRUE(status["accepted"].get<bool>());
  EXPECT_EQ(status["record"]["appVersion"], kAppVersion);
  EXPECT_FALSE(status["record"].contains("extra"));
  // acceptedAt is written in UTC with an explicit zero offset.
  EXPECT_TRUE(status["record"]["acceptedAt"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(call("get_legal_consent").json, a.json);
  auto stored = read_file(data_dir() / "legal_consent.json").value();
  EXPECT_TRUE(stored.starts_with("{\n  \"termsVersion\": \"tavrel_orrin_terms_2026_07_01\",\n"));
}

TEST_F(Consent, OtherVersionsAreRefusedAndLeaveTheFile) {
  ASSERT_TRUE(call("accept_legal_consent", request()).ok);
  auto before = read_file(data_dir() / "legal_consent.json").value();
  // Versions are compared case-sensitively, so an upper-case terms version is refused.
  auto a = call("accept_legal_consent", request("TAVREL_ORRIN_TERMS_2026_07_01"));
  EXPECT_EQ(a.json, R"({"code":"PARSE_FAILED","message":"同意する文書のバージョンが一致しません。"})");
  EXPECT_EQ(read_file(data_dir() / "legal_consent.json").value(), before);
}

TEST_F(Consent, StoredRecordsAreJudgedByTheirVersions) {
  struct Case {
    const char* label;
    const char* content;
    bool accepted;
    bool has_record;
  };
  // A different dpa version means not accepted, though the record is still shown. A different app
  // version still counts as accepted. A record without acceptedAt, or a file that is not JSON,
  // reads as no record at all.
  const Case cases[] = {
      {"other dpa",
       R"({"termsVersion":"tavrel_orrin_terms_2026_07_01","privacyVersion":"tavrel_orrin_privacy_2026_07_01","dpaVersion":"old","acceptedAt":"t","appVersion":"1.2.3"})",
       false, true},
      {"other app version",
       R"({"termsVersion":"tavrel_orrin_terms_2026_07_01","privacyVersion":"tavrel_orrin_privacy_2026_07_01","dpaVersion":"tavrel_orrin_dpa_2026_07_01","acceptedAt":"t","appVersion":"0.0.1"})",
       true, true},
      {"no acceptedAt",
       R"({"termsVersion":"tavrel_orrin_terms_2026_07_01","privacyVersion":"tavrel_orrin_privacy_2026_07_01","dpaVersion":"tavrel_orrin_dpa_2026_07_01","appVersion":"1.2.3"})",
       false, false},
      {"not json", "{", false, false},
  };
  for (const auto& c : cases) {
    write_data_file("legal_consent.json", c.content);
    auto status = parse_json(call("get_legal_consent").json).value();
    EXPECT_EQ(status["accepted"].get<bool>(), c.accepted) << c.label;
    EXPECT_EQ(!status["record"].is_null(), c.has_record) << c.label;
  }
}

}  // namespace
}  // namespace tavrel
