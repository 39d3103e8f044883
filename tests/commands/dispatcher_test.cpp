/*
 * Checks the command dispatcher through `call`, `dispatch_command` and `command_argument_failure`.
 * A name must match a table row exactly. An argument error comes back as one JSON string naming
 * the key and the command. A command that runs but fails answers with its error object. Reading
 * the arguments alone gives the same answer as a full call, without running the command. Commands
 * with no parameters ignore any payload, raw bytes included.
 */
#include "commands/command_binding.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

using testing::DataDirTest;

class Dispatcher : public DataDirTest {};

TEST_F(Dispatcher, NamesMatchWholeAndExactly) {
  // Upper case, a trailing space, a missing letter and the empty name all miss, so matching is
  // neither case-folded, trimmed nor by prefix.
  for (const char* name : {"GET_SETTINGS", "get_settings ", "get_setting", ""}) {
    auto a = call(name);
    EXPECT_FALSE(a.ok);
    // The not-found answer is the message written as a JSON string, so the expected text is quoted
    // through the same writer.
    EXPECT_EQ(a.json, to_json_text(std::string("Command ") + name + " not found").value());
  }
  EXPECT_TRUE(call("get_settings").ok);
}

TEST_F(Dispatcher, ArgumentErrors) {
  struct Case {
    const char* name;
    const char* payload;
    const char* answer;
  };
  // An empty object and an array both lack the key and get the same missing-key text. A nested
  // struct that lacks a field, or that is given a string, puts the inner failure after the outer
  // key.
  const Case cases[] = {
      {"reveal_in_finder", "{}",
       R"("invalid args `path` for command `reveal_in_finder`: command reveal_in_finder missing required key path")"},
      {"reveal_in_finder", "[1]",
       R"("invalid args `path` for command `reveal_in_finder`: command reveal_in_finder missing required key path")"},
      {"update_settings", R"({"settings":{"csvWithBom":true}})",
       R"("invalid args `settings` for command `update_settings`: missing field `includeQuantityStatsByDefault`")"},
      {"accept_legal_consent", R"({"request":"x"})",
       R"("invalid args `request` for command `accept_legal_consent`: invalid type: string \"x\", expected struct LegalConsentAcceptRequest")"},
  };
  for (const auto& c : cases) {
    auto a = call(c.name, c.payload);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.json, c.answer) << c.name;
    // The reading alone answers the same.
    EXPECT_EQ(command_argument_failure(c.name, CommandPayload::of(parse_json(c.payload).value())), c.answer)
        << c.name;
  }
  // A raw bytes payload has its own message when a key is required.
  auto bytes = dispatch_command("reveal_in_finder", CommandPayload::raw_bytes());
  EXPECT_EQ(bytes.json,
            R"("invalid args `path` for command `reveal_in_finder`: command reveal_in_finder expected a value for key path but the IPC call used a bytes payload")");
  // Only failure is checked for bytes sent to a command whose argument may be absent.
  auto optional_bytes = dispatch_command("open_adopted_medicine_upload_page", CommandPayload::raw_bytes());
  EXPECT_FALSE(optional_bytes.ok);
}

TEST_F(Dispatcher, ArgumentsAreReadWithoutRunningTheCommand) {
  const auto settings = parse_json(R"({"settings":{"csvWithBom":false,"includeQuantityStatsByDefault":false,
      "decimalPlaces":2,"confirmOverwrite":true,"checkUpdatesOnStartup":false,"saveHistory":true,
      "includeInputFileNamesInReport":true}})");
  EXPECT_EQ(command_argument_failure("update_settings", CommandPayload::of(settings.value())), std::nullopt);
  // No settings file appears, so the arguments were only read and the command did not run.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "settings.json"));
  EXPECT_EQ(command_argument_failure("no_such_command", CommandPayload::of(Json())),
            R"("Command no_such_command not found")");
}

TEST_F(Dispatcher, CommandsWithoutArgumentsIgnoreThePayload) {
  const std::string expected =
      R"({"localOnly":true,"telemetryEnabled":false,"uploadEnabled":false,"rawReceiptLoggingEnabled":false,"updateCheckEnabled":true})";
  for (const char* payload : {"null", "[1,2]", R"({"x":1})"}) {
    auto a = call("get_app_security_status", payload);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, expected);
  }
  auto a = dispatch_command("get_app_security_status", CommandPayload::raw_bytes());
  EXPECT_EQ(a.json, expected);
}

TEST_F(Dispatcher, FailedCommandAnswersTheErrorObject) {
  auto a = call("reveal_in_finder", R"({"path":"/no/such/entry","extra":1})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, R"({"code":"FILE_NOT_FOUND","message":"ファイルが見つかりません。"})");
}

// A plain TEST, since it reads only the static table and needs no data folder.
TEST(CommandTable, EveryRowNamesOneKeyPerParameterAndNamesAreUnique) {
  std::set<std::string_view> names;
  for (const auto& row : command_table()) {
    EXPECT_EQ(row.keys.size(), row.arity) << row.name;
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
  }
}

}  // namespace
}  // namespace tavrel
