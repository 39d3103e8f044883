/*
 * Tests the commands that hand an address or a folder to the external open tool, with
 * `FakeOpenTool` recording each argument as one line of `calls()`. The upload-page commands take
 * an optional `url`. It is trimmed, then accepted only for three hosts with the exact page path,
 * and a fixed address is used when it is absent or blank. The download-page commands open fixed
 * addresses, and `reveal_in_finder` opens the folder that holds the entry's resolved target. When
 * the tool fails, each command answers `OUTPUT_WRITE_FAILED` with its own message, except that
 * revealing ignores the exit status.
 */
#include "commands/links.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

using testing::DataDirTest;
using testing::FakeOpenTool;

class Links : public DataDirTest {};

const std::string kProd = "https://www.kardona.jp";
const std::string kStaging = "https://staging.kardona.jp";
const std::string kLocal = "http://localhost:3000";

// Builds the `{"url": ...}` argument text with the same JSON writer the answers use.
std::string url_payload(const std::string& url) { return to_json_text(Json{{"url", url}}).value(); }

TEST_F(Links, AdoptedPageAddresses) {
  // Each accepted case is expected to reach this fake once, in case order; refused cases never do.
  FakeOpenTool tool(root());
  const std::string path = "/pharmacies/adopted_medicines";
  const std::string fallback = kProd + path + "#csv-import";
  struct Case {
    std::string payload;
    std::string opened;  // empty when refused
  };
  // Missing, null, empty and whitespace-only urls fall back, the ideographic space included.
  // Surrounding spaces and tabs are trimmed, and a query or fragment may follow the exact path.
  // Refused are a trailing slash, a longer segment, other letter case, another scheme or port,
  // another page, and spaces or control bytes in the query.
  const std::vector<Case> cases = {
      {"{}", fallback},
      {R"({"url":null})", fallback},
      {url_payload(""), fallback},
      {url_payload(" \u3000 "), fallback},
      {url_payload("  " + kProd + path + "\t"), kProd + path},
      {url_payload(kProd + path + "?a=1"), kProd + path + "?a=1"},
      {url_payload(kProd + path + "#x"), kProd + path + "#x"},
      {url_payload(kStaging + path), kStaging + path},
      {url_payload(kLocal + path), kLocal + path},
      {url_payload(kProd + path + "/"), ""},
      {url_payload(kProd + path + "_x"), ""},
      {url_payload(kProd + "/PHARMACIES/ADOPTED_MEDICINES"), ""},
      {url_payload("http://www.kardona.jp" + path), ""},
      {url_payload("https://localhost:3000" + path), ""},
      {url_payload("http://localhost:3001" + path), ""},
      {url_payload(kProd + "/pharmacies/medicines"), ""},
      {url_payload(kProd + path + "?q=a b"), ""},
      {url_payload(kProd + path + "?q=a\u3000b"), ""},
      {url_payload(kProd + path + "?q=\x01"), ""},
  };
  const std::string refused =
      R"({"code":"PARSE_FAILED","message":"採用薬CSV取り込み先URLは www.kardona.jp、staging.kardona.jp、localhost:3000 の採用薬リスト画面だけ指定できます。"})";
  std::string expected_calls;
  for (const auto& c : cases) {
    auto a = call("open_adopted_medicine_upload_page", c.payload);
    // Refused cases add nothing to expected_calls, so the final comparison also proves that no
    // open was started for them.
    if (c.opened.empty()) {
      EXPECT_EQ(a.json, refused) << c.payload;
    } else {
      EXPECT_TRUE(a.ok) << c.payload;
      EXPECT_EQ(a.json, to_json_text(c.opened).value());
      // Each opened address is recorded with a newline after it, which is why the expected text is
      // built this way.
      expected_calls += c.opened + "\n";
    }
  }
  EXPECT_EQ(tool.calls(), expected_calls);
}

TEST_F(Links, DeadStockPageHasItsOwnPath) {
  FakeOpenTool tool(root());
  // With an empty object, this command falls back to its own page path and fragment, and the other
  // command's path is refused here.
  auto a = call("open_dead_stock_candidate_upload_page", "{}");
  EXPECT_EQ(a.json, "\"" + kProd + "/pharmacies/medicines#dead-stock-candidate-import\"");
  auto refused = call("open_dead_stock_candidate_upload_page", url_payload(kProd + "/pharmacies/adopted_medicines"));
  EXPECT_EQ(refused.json,
            R"({"code":"PARSE_FAILED","message":"デッドストック候補CSV取り込み先URLは www.kardona.jp、staging.kardona.jp、localhost:3000 のカルドナ登録画面だけ指定できます。"})");
}

TEST_F(Links, OpenToolFailures) {
  FakeOpenTool tool(root());
  // A non-zero exit status from the tool counts as failure for every open-page command listed
  // below.
  tool.set_exit_status(3);
  struct Case {
    const char* name;
    const char* message;
  };
  for (auto [name, message] : {
           Case{"open_adopted_medicine_upload_page", "Tavrelの採用薬CSV取り込み画面を開けませんでした。"},
           Case{"open_dead_stock_candidate_upload_page", "Tavrelのデッドストック候補CSV取り込み画面を開けませんでした。"},
           Case{"open_drug_master_download_page", "医薬品マスターのダウンロードページを開けませんでした。"},
           Case{"open_hot_code_download_page", "HOTコードマスターのダウンロードページを開けませんでした。"},
           Case{"open_hot_code_zip_download", "HOTコードマスターZIPを開けませんでした。"},
       }) {
    auto a = call(name, "{}");
    EXPECT_EQ(a.json, std::string(R"({"code":"OUTPUT_WRITE_FAILED","message":")") + message + "\"}") << name;
  }
  // Revealing a file does not look at the tool's exit status.
  auto folder = root() / "-exports";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "a.csv") << "x";
  auto a = call("reveal_in_finder", to_json_text(Json{{"path", (folder / "a.csv").string()}}).value());
  EXPECT_TRUE(a.ok) << a.json;
  // Revealing answers null on success, where the upload pages answer the address they opened.
  EXPECT_EQ(a.json, "null");
  EXPECT_TRUE(tool.calls().ends_with(folder.string() + "\n")) << tool.calls();
}

TEST_F(Links, DownloadPagesOpenFixedAddresses) {
  FakeOpenTool tool(root());
  // These take no payload and answer null, opening the three lines below in call order.
  EXPECT_EQ(call("open_drug_master_download_page").json, "null");
  EXPECT_EQ(call("open_hot_code_download_page").json, "null");
  EXPECT_EQ(call("open_hot_code_zip_download").json, "null");
  EXPECT_EQ(tool.calls(),
            "https://shinryohoshu.mhlw.go.jp/shinryohoshu/downloadMenu/\n"
            "https://www2.medis.or.jp/hcode/\n"
            "https://www2.medis.or.jp/hcode/moto_data/h20260531_h.zip\n");
}

TEST_F(Links, RevealOpensOnlyTheRealFolderOfTheEntry) {
  namespace fs = std::filesystem;
  // The base is canonical so expected folders compare equal to the resolved paths the command
  // opens.
  const fs::path base = fs::canonical(root());
  fs::create_directories(base / "exports");
  fs::create_directories(base / "elsewhere" / "folder");
  std::ofstream(base / "exports" / "a.csv") << "x";
  std::ofstream(base / "elsewhere" / "b.desktop") << "[Desktop Entry]";
  fs::create_symlink(base / "elsewhere" / "b.desktop", base / "exports" / "link.csv");
  fs::create_symlink(base / "elsewhere" / "folder", base / "exports" / "link-folder");
  fs::create_symlink(base / "exports", base / "via");
  fs::create_symlink(base / "missing", base / "exports" / "dangling.csv");
  struct Case {
    const char* label;
    fs::path path;
    std::string opened;  // empty: refused, nothing started
  };
  // The opened folder is the parent of the fully resolved target. A link to a folder therefore
  // shows that folder's parent, and a trailing slash names the folder itself, so base is opened.
  // Anything that does not resolve to an existing entry, the empty path included, is
  // FILE_NOT_FOUND and nothing is opened.
  const Case cases[] = {
      {"regular file", base / "exports" / "a.csv", (base / "exports").string()},
      {"symlink to a file elsewhere", base / "exports" / "link.csv", (base / "elsewhere").string()},
      {"symlink to a folder: shown in its parent", base / "exports" / "link-folder", (base / "elsewhere").string()},
      {"a folder on the way is a symlink", base / "via" / "a.csv", (base / "exports").string()},
      {"folder with a trailing slash", base / "exports" / "", base.string()},
      {"missing path", base / "exports" / "none.csv", ""},
      {"dangling symlink", base / "exports" / "dangling.csv", ""},
      {"a file taken for a folder", base / "exports" / "a.csv" / "x", ""},
      {"empty path", "", ""},
  };
  for (const auto& c : cases) {
    // A new fake for each case, so calls() holds only that case's opens.
    FakeOpenTool tool(root());
    auto a = call("reveal_in_finder", to_json_text(Json{{"path", c.path.string()}}).value());
    if (c.opened.empty()) {
      EXPECT_EQ(a.json, R"({"code":"FILE_NOT_FOUND","message":"ファイルが見つかりません。"})") << c.label;
      EXPECT_EQ(tool.calls(), "") << c.label;
    } else {
      EXPECT_EQ(a.json, "null") << c.label;
      EXPECT_EQ(tool.calls(), c.opened + "\n") << c.label;
    }
    // Removes root's bin folder before the next case makes its own fake.
    std::filesystem::remove_all(root() / "bin");
  }
}

TEST_F(Links, RevealWithoutTheToolFails) {
  const std::string old_path = ::getenv("PATH");
  ::setenv("PATH", (root() / "empty").c_str(), 1);
  auto a = call("reveal_in_finder", to_json_text(Json{{"path", root().string()}}).value());
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(a.json, R"({"code":"OUTPUT_WRITE_FAILED","message":"Finderで表示できませんでした。"})");
}

}  // namespace
}  // namespace tavrel
