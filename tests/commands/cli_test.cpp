// Drives the command-line driver as a separate process.
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "commands/command_binding.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

struct CliRun {
  int status;
  std::string out;
};

CliRun run_cli(const std::string& arguments) {
  std::string command = std::string(TAVREL_CLI_PATH) + " " + arguments + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  int status = ::pclose(pipe);
  return {WEXITSTATUS(status), out};
}

class Cli : public testing::DataDirTest {};

TEST_F(Cli, ExitStatusesAndAnswers) {
  auto ok = run_cli("get_settings");
  EXPECT_EQ(ok.status, 0);
  EXPECT_TRUE(ok.out.starts_with("{\"csvWithBom\":true,")) << ok.out;
  auto unknown = run_cli("no_such_command");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "\"Command no_such_command not found\"\n");
  auto bytes = run_cli("--bytes reveal_in_finder");
  EXPECT_EQ(bytes.status, 1);
  auto failed = run_cli("reveal_in_finder '{\"path\":\"/no/such\"}'");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "{\"code\":\"FILE_NOT_FOUND\",\"message\":\"ファイルが見つかりません。\"}\n");
  EXPECT_EQ(run_cli("").status, 2);
  EXPECT_EQ(run_cli("get_settings '{bad'").status, 2);
}

// A data folder that is a link to a folder open to others: the folder the
// files go in is closed at the program's first use of it, as one it creates.
// A folder shared on purpose (sticky, as /tmp) is not the user's alone and
// never can be: every command refuses it, and it keeps its mode.
TEST_F(Cli, ALinkedDataFolderIsMadePrivateAndASharedOneRefused) {
  const std::string refusal = "{\"code\":\"PERMISSION_DENIED\",\"message\":\"データフォルダ「" + data_dir().string() +
                              "」はほかのユーザーも開ける共有フォルダのため、使用できません。"
                              "このフォルダ（リンクの場合はリンク）の名前を変えるか移動してから、もう一度実行してください。\"}\n";
  struct Case {
    const char* target;
    mode_t mode;
    mode_t expected;
    bool refused;
  };
  for (const Case& c : {Case{"elsewhere", 0755, 0700, false}, Case{"shared", 01777, 01777, true}}) {
    SCOPED_TRACE(c.target);
    std::filesystem::remove_all(data_dir());  // the link itself, not what it leads to
    const auto target = root() / c.target;
    std::filesystem::create_directory(target);
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    std::filesystem::create_directory_symlink(target, data_dir());
    for (const char* command : {"get_settings", "get_receipt_datasets", "reset_business_diagnosis_data"}) {
      SCOPED_TRACE(command);
      const auto run = run_cli(command);
      EXPECT_EQ(run.status, c.refused ? 1 : 0);
      if (c.refused) EXPECT_EQ(run.out, refusal);
    }
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    EXPECT_TRUE(std::filesystem::is_symlink(data_dir()));
    if (c.refused) EXPECT_TRUE(std::filesystem::is_empty(target));
  }
}

// --help and -h are asked for, not taken for a command's name: the usage and
// one line per command of the table, with its argument keys.
TEST_F(Cli, HelpListsEveryCommand) {
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    auto help = run_cli(flag);
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: tavrelorrin-cli [--bytes] COMMAND [JSON | @FILE]\n")) << help.out;
    for (const CommandRow& row : command_table()) {
      std::string line = "\n  " + std::string(row.name);
      for (std::string_view key : row.keys) line += " " + std::string(key);
      EXPECT_NE(help.out.find(line + "\n"), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace tavrel
