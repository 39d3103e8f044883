// Arguments that no command can use: nested deeper or larger than any real
// call, or a file path holding a NUL byte. Each is refused before a
// document is built, a file is read or a command runs, through the
// dispatcher, the command-line driver and the command server alike.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "commands/command_binding.hpp"
#include "platform/files.hpp"
#include "platform/json_arguments.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

// A sanitizer's shadow memory and slower reading are no measure of the
// driver's own peak or pace.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

const std::string kTooDeep = "コマンドの引数の入れ子が深すぎます（32段まで）。";
const std::string kTooLarge = "コマンドの引数が大きすぎます（128 MiBまで）。";
const std::string kNulInPath = "ファイルのパスに使用できない文字（NUL）が含まれています。";

// validate_receipt_files with its list of paths wrapped in lists until the
// whole text nests `depth` levels (the argument object is the first).
std::string nested_paths(std::size_t depth) {
  const std::size_t lists = depth - 1;
  return R"({"filePaths":)" + std::string(lists, '[') + R"("x.cyo")" + std::string(lists, ']') +
         R"(,"sourceKind":"auto"})";
}

TEST(ArgumentLimits, NestingDepths) {
  struct Case {
    std::size_t depth;
    bool refused;
  };
  const Case cases[] = {{2, false}, {4, false}, {32, false}, {33, true}, {100000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    auto read = parse_command_arguments(nested_paths(c.depth));
    if (c.refused) {
      ASSERT_FALSE(read);
      EXPECT_TRUE(command_arguments_refused(read.error()));
      EXPECT_EQ(read.error().message, kTooDeep);
      continue;
    }
    ASSERT_TRUE(read) << read.error().message;
    auto answer = dispatch_command("validate_receipt_files", CommandPayload::of(std::move(*read)));
    // Two levels are the command's own; more are a list where a path
    // belongs, and read as such.
    EXPECT_EQ(answer.json.starts_with(R"("invalid args `filePaths` for command `validate_receipt_files`: invalid type)"),
              c.depth > 2)
        << answer.json;
  }
  // Objects count as lists do; a byte list is a level too.
  std::string objects;
  for (int i = 0; i < 32; ++i) objects += R"({"a":)";
  EXPECT_TRUE(parse_command_arguments(objects + "1" + std::string(32, '}')));
  EXPECT_EQ(parse_command_arguments(objects + "[1,2]" + std::string(32, '}')).error().message, kTooDeep);
  // Text that is not JSON keeps its own failure.
  EXPECT_FALSE(command_arguments_refused(parse_command_arguments("[1,").error()));
}

TEST(ArgumentLimits, SizeIsCheckedBeforeReading) {
  EXPECT_TRUE(check_command_arguments_size(kMaxCommandArgumentsBytes));
  auto over = check_command_arguments_size(kMaxCommandArgumentsBytes + 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, kTooLarge);
  EXPECT_TRUE(command_arguments_refused(over.error()));
}

class RefusedValues : public testing::DataDirTest {};

// A value that cannot be read is quoted by its beginning only, whole
// characters, so a long argument is never answered back.
TEST_F(RefusedValues, QuotedByTheirBeginning) {
  std::string sixty_a(60, 'a');
  std::string sixty_kana;
  for (int i = 0; i < 60; ++i) sixty_kana += "あ";
  struct Case {
    std::string command;
    std::string key;
    std::string value;  // the text of a JSON string
    std::string reason;
  };
  const Case cases[] = {
      {"reset_inventory_prediction_data", "regenerateKey", std::string(1 << 20, 'a'),
       "invalid type: string \"" + sixty_a + "…\", expected a boolean"},
      {"reset_inventory_prediction_data", "regenerateKey", sixty_kana + sixty_kana,
       "invalid type: string \"" + sixty_kana + "…\", expected a boolean"},
      {"reset_inventory_prediction_data", "regenerateKey", sixty_a, "invalid type: string \"" + sixty_a + "\", expected a boolean"},
      {"validate_receipt_files", "sourceKind", std::string(1 << 20, 'a'), "unknown variant `" + sixty_a + "…`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.value.substr(0, 10));
    Json args = Json::object();
    if (c.command == "validate_receipt_files") args["filePaths"] = Json::array();
    args[c.key] = c.value;
    const CommandAnswer answer = call(c.command, args.dump());
    EXPECT_FALSE(answer.ok);
    EXPECT_LT(answer.json.size(), 1024u);
    const auto reason = parse_json(answer.json);
    ASSERT_TRUE(reason && reason->is_string()) << answer.json.substr(0, 300);
    const std::string prefix = "invalid args `" + c.key + "` for command `" + c.command + "`: " + c.reason;
    EXPECT_TRUE(reason->get<std::string>().starts_with(prefix)) << reason->get<std::string>();
  }
}

class PathsWithNul : public testing::DataDirTest {};

// Every path a command takes, at the top of its arguments or inside its
// request, with a NUL byte before a name the command would accept.
TEST_F(PathsWithNul, RefusedInEveryCommand) {
  const std::string system_file = "/etc/passwd\\u0000";
  struct Case {
    std::string command;
    std::string key;
    std::string payload;
  };
  const Case cases[] = {
      {"validate_receipt_files", "filePaths",
       R"({"filePaths":[")" + system_file + R"(.cyo"],"sourceKind":"auto"})"},
      {"preview_stock_csv", "filePath", R"({"filePath":")" + system_file + R"(.csv"})"},
      {"preview_hot_code_master_command", "filePath", R"({"filePath":")" + system_file + R"(.zip"})"},
      {"import_hot_code_master_command", "filePath", R"({"filePath":")" + system_file + R"(.txt"})"},
      {"anonymize_and_export_market_csv", "filePaths",
       R"({"filePaths":["a.cyo",")" + system_file + R"(.cyo"],"sourceKind":"auto"})"},
      {"anonymize_and_export_market_csv", "outputDir",
       R"({"filePaths":[],"sourceKind":"auto","outputDir":"/tmp\u0000x","includeQuantityStats":true,"csvWithBom":false})"},
      {"anonymize_and_export_market_csv", "drugMasterPath",
       R"({"filePaths":[],"sourceKind":"auto","outputDir":"/tmp","includeQuantityStats":true,"csvWithBom":false,"drugMasterPath":")" +
           system_file + R"(.csv"})"},
      {"reveal_in_finder", "path", R"({"path":"/tmp\u0000"})"},
      {"predict_inventory", "request", R"({"request":{"filePaths":[")" + system_file + R"(.cyo"]}})"},
      {"predict_inventory", "request", R"({"request":{"drugMasterPath":")" + system_file + R"(.csv"}})"},
      {"run_weekly_cockpit", "request",
       R"({"request":{"prediction":{"filePaths":[")" + system_file + R"(.cyo"]},"stockSnapshotId":null}})"},
      {"export_order_recommendation_csv", "request",
       R"({"request":{"recommendation":{"prediction":{"drugMasterPath":")" + system_file + R"(.csv"}}}})"},
      {"export_inventory_prediction_csv", "request", R"({"request":{"outputDir":"/tmp\u0000"}})"},
      {"export_dead_stock_candidates_csv", "request", R"({"request":{"outputDir":"/tmp\u0000","rows":[]}})"},
      {"save_order_recommendation_pdf", "request", R"({"request":{"outputDir":"/tmp\u0000","pdfBytes":[37,80,68,70]}})"},
      {"export_weekly_cockpit_csv", "request", R"({"request":{"runId":"x","outputDir":"/tmp\u0000"}})"},
      {"import_stock_snapshot_command", "request", R"({"request":{"filePath":")" + system_file + R"(.csv"}})"},
      {"update_settings", "settings", R"({"settings":{"drugMasterPath":")" + system_file + R"(.csv"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.payload);
    const CommandAnswer answer = call(c.command, c.payload);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, binding::json_string("invalid args `" + c.key + "` for command `" + c.command +
                                                "`: " + kNulInPath));
    // Nothing ran: no settings were written, no file made.
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "settings.json"));
  }
  // The same path without its NUL byte reaches the command.
  const CommandAnswer plain = call("preview_stock_csv", R"({"filePath":"/etc/passwd.csv"})");
  EXPECT_NE(plain.json.find("FILE_NOT_FOUND"), std::string::npos) << plain.json;
  // Other texts may hold one.
  EXPECT_FALSE(call("get_stock_snapshot", R"({"id":"a\u0000b"})").json.find(kNulInPath) != std::string::npos);
}

// One driver or server process: its exit status, its output and its peak
// resident memory.
struct ChildRun {
  int status = -1;
  std::string out;
  std::string err;
  long peak_kib = 0;
};

// `address_space`, when not 0, limits the child's address space (bytes).
ChildRun run_child(const std::vector<std::string>& args, const std::filesystem::path& dir,
                   rlim_t address_space = 0) {
  const auto out_path = dir / "out";
  const auto err_path = dir / "err";
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    if (address_space != 0) {
      const rlimit limit{address_space, address_space};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ChildRun run;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = read_file(out_path).value_or("");
  run.err = read_file(err_path).value_or("");
  run.peak_kib = usage.ru_maxrss;
  return run;
}

class DriverArgumentLimits : public testing::DataDirTest {
 protected:
  ChildRun cli(const std::string& command, const std::string& payload, rlim_t address_space = 0) {
    return run_child({TAVREL_CLI_PATH, command, payload}, root(), address_space);
  }
  std::filesystem::path payload_file(const std::string& text) {
    const auto path = root() / "payload.json";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST_F(DriverArgumentLimits, DeepPayloadRefused) {
  for (std::size_t depth : {33u, 100000u}) {
    SCOPED_TRACE(depth);
    const auto run = cli("validate_receipt_files", "@" + payload_file(nested_paths(depth)).string());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "tavrelorrin-cli: payload refused: " + kTooDeep + "\n");
  }
  const auto fine = cli("validate_receipt_files", "@" + payload_file(nested_paths(32)).string());
  EXPECT_EQ(fine.status, 1) << fine.err;
  EXPECT_TRUE(fine.out.starts_with(R"("invalid args `filePaths`)")) << fine.out;
}

TEST_F(DriverArgumentLimits, PayloadSizeAtTheCap) {
  // Just over: a file of no data on disk, refused by its size alone, so
  // the driver never holds it.
  const auto over = root() / "over.json";
  {
    std::ofstream(over, std::ios::binary) << "{}";
  }
  std::filesystem::resize_file(over, kMaxCommandArgumentsBytes + 1);
  const auto refused = cli("get_settings", "@" + over.string());
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "tavrelorrin-cli: payload refused: " + kTooLarge + "\n");
  EXPECT_LT(refused.peak_kib, 64 * 1024) << "the refused payload was read";

  if (kUnderSanitizer) GTEST_SKIP() << "the peak of a text at the cap is measured without a sanitizer";
  // Just under: white space after a real call, read as one text, not more.
  const std::string call = R"({"path":"/no/such"})";
  std::string text = call + std::string(kMaxCommandArgumentsBytes - call.size(), ' ');
  const auto under = payload_file(text);
  text = {};
  const auto read = cli("reveal_in_finder", "@" + under.string());
  EXPECT_EQ(read.status, 1) << read.err;
  EXPECT_EQ(read.out, "{\"code\":\"FILE_NOT_FOUND\",\"message\":\"ファイルが見つかりません。\"}\n");
  EXPECT_LT(read.peak_kib, 2 * static_cast<long>(kMaxCommandArgumentsBytes / 1024));
}

// A file that reports no size and holds far more (8 bytes a page of the
// driver's whole address space) is read no further than the cap.
TEST_F(DriverArgumentLimits, PayloadFileOfNoReportedSize) {
  if (!std::filesystem::exists("/proc/self/pagemap")) GTEST_SKIP() << "no /proc/self/pagemap here";
  const auto endless = cli("get_settings", "@/proc/self/pagemap");
  EXPECT_EQ(endless.status, 2);
  EXPECT_EQ(endless.err, "tavrelorrin-cli: payload refused: " + kTooLarge + "\n");
  if (!kUnderSanitizer) EXPECT_LT(endless.peak_kib, 3 * static_cast<long>(kMaxCommandArgumentsBytes / 1024));

  // The buffer never grows past the cap and a page, so that the refusal
  // comes in an address space of little more than twice the cap.
  if (kUnderSanitizer) GTEST_SKIP() << "a sanitizer reserves more address space than any limit here";
  const auto limited = cli("get_settings", "@/proc/self/pagemap", 600000 * rlim_t{1024});
  EXPECT_EQ(limited.status, 2) << limited.err;
  EXPECT_EQ(limited.err, "tavrelorrin-cli: payload refused: " + kTooLarge + "\n");
}

// Text that is no JSON is answered as such, and a number too large to read
// is quoted by its beginning, also from a payload file.
TEST_F(DriverArgumentLimits, PayloadThatIsNoJsonSaysSo) {
  const std::string digits(1000000, '1');
  const std::string sixty(60, '1');
  int files = 0;
  auto file = [&](const std::string& text) {
    const auto path = root() / ("payload_" + std::to_string(++files) + ".json");
    std::ofstream(path, std::ios::binary) << text;
    return path;
  };
  struct Case {
    std::string payload;
    std::string reason;
  };
  const Case cases[] = {
      {"x", "expected value at line 1 column 1"},
      {"ffff", "expected value at line 1 column 1"},
      {"{\"request\":tru}", "expected value at line 1 column 12"},
      {"@" + file(digits).string(), "number overflow parsing `" + sixty + "…` at line 1 column 1000001"},
      {"@" + file("[-" + digits + "]").string(),
       "number overflow parsing `-" + sixty.substr(1) + "…` at line 1 column 1000003"},
      {"@" + file("{\"a\":[1," + digits + "e5]}").string(),
       "number overflow parsing `" + sixty + "…` at line 1 column 1000011"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.substr(0, 40));
    const auto run = cli("get_settings", c.payload);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "tavrelorrin-cli: payload is not JSON: " + c.reason + "\n");
    EXPECT_TRUE(run.out.empty());
  }
}

// The command server answers a refused call in the dispatcher's words, and
// goes on serving.
class ServerArgumentLimits : public testing::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    const auto server = std::filesystem::path(TAVREL_CLI_PATH).parent_path() / "tavrelorrin-command-server";
    // The sanitizer build makes no test server (it serves the front end).
    if (!std::filesystem::exists(server)) GTEST_SKIP() << "no command server in this build";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::execl(server.c_str(), server.c_str(), "--seconds", "60", "--token", "t", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The first line names the port; the server is listening once it is out.
    std::string line;
    char ch = 0;
    while (::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    ::close(out[0]);
    const auto colon = line.rfind(':');
    ASSERT_NE(colon, std::string::npos) << line;
    port_ = std::atoi(line.c_str() + colon + 1);
    ASSERT_GT(port_, 0) << line;
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    DataDirTest::TearDown();
  }

  // Sends a command's head with the given length and `body`, and answers
  // the response's body.
  std::string post(const std::string& command, std::size_t length, const std::string& body) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return "(no connection)";
    }
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    const std::string request = "POST /__command/" + command + " HTTP/1.1\r\nHost: " + host +
                                "\r\nX-Tavrel-Token: t\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" +
                                body;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string response;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) response.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    const auto body_at = response.find("\r\n\r\n");
    return body_at == std::string::npos ? response : response.substr(body_at + 4);
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

TEST_F(ServerArgumentLimits, RefusedCallsAnswered) {
  // Announced as larger than the cap; only a little of it is sent.
  EXPECT_EQ(post("get_settings", kMaxCommandArgumentsBytes + 1, "{\"a\":"),
            "{\"ok\":false,\"value\":" + binding::json_string(kTooLarge) + "}");
  const std::string deep = nested_paths(100000);
  EXPECT_EQ(post("validate_receipt_files", deep.size(), deep),
            "{\"ok\":false,\"value\":" + binding::json_string(kTooDeep) + "}");
  const std::string nul = R"({"filePath":"/etc/passwd\u0000.csv"})";
  EXPECT_EQ(post("preview_stock_csv", nul.size(), nul),
            "{\"ok\":false,\"value\":" +
                binding::json_string("invalid args `filePath` for command `preview_stock_csv`: " + kNulInPath) + "}");
  EXPECT_TRUE(post("get_settings", 0, "").starts_with("{\"ok\":true,")) << "the server stopped serving";
}

}  // namespace
}  // namespace tavrel
