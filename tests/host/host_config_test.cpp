// The window's built-in configuration, its embedded asset table, the policy
// text, the access rules and the updater entry the setup hook reads.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "host/app_config.hpp"
#include "host/asset_table.hpp"
#include "host/dialog_filters.hpp"
#include "host/mime_types.hpp"
#include "host/updater_service.hpp"
#include "platform/json.hpp"
#include "records/app_data.hpp"

namespace tavrel::host {
namespace {

namespace fs = std::filesystem;

// Root of the built page files. The asset-table test walks it and expects each regular file under
// it to be embedded byte for byte.
const fs::path kDist = fs::path(TAVREL_SOURCE_DIR) / "frontend" / "dist";

// Reads in binary so bytes compare exactly with the embedded copy; a path that cannot be opened
// yields an empty string rather than a failure.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// On refusal this records a non-fatal failure with the parser's message (streamed only when the
// check fails) and returns a default AppConfig, so the later checks fail on values instead of
// crashing.
AppConfig builtin() {
  auto config = builtin_app_config();
  EXPECT_TRUE(config.has_value()) << config.error().message;
  return config.value_or(AppConfig{});
}

// The version is written twice, in the build's project() and in the page's
// package.json; the C++ constant and the built-in configuration are made
// from the first, the page's constant from the second. The two must agree.
TEST(BuiltinConfig, TheBuildAndThePagesPackageCarryOneVersion) {
  // The page's package.json is read from the source tree, not from the embedded assets, so the
  // check holds even before the page is rebuilt.
  auto package = parse_json(read_all(fs::path(TAVREL_SOURCE_DIR) / "frontend" / "package.json"));
  ASSERT_TRUE(package) << package.error().message;
  ASSERT_TRUE(package->contains("version"));
  EXPECT_EQ((*package)["version"], std::string(kAppVersion));
  EXPECT_EQ(builtin().version, kAppVersion);
}

TEST(BuiltinConfig, IdentityAndWindow) {
  AppConfig c = builtin();
  EXPECT_EQ(c.product_name, "TavrelOrrin");
  EXPECT_EQ(c.version, kAppVersion);
  EXPECT_EQ(c.identifier, "com.tavrel.orrin");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.url, "index.html");
  EXPECT_EQ(c.window.title, "TavrelOrrin");
  // Comparing pairs makes a failure print both numbers together.
  EXPECT_EQ(std::pair(c.window.width, c.window.height), std::pair(1240, 820));
  EXPECT_EQ(std::pair(c.window.min_width, c.window.min_height), std::pair(1024, 720));
  EXPECT_TRUE(c.window.drag_drop_enabled);
  EXPECT_EQ(c.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                "icons/icon.icns", "icons/icon.ico"}));
}

TEST(BuiltinConfig, PolicyText) {
  // The policy is compared as one string, so the order of directives and the "; " separators are
  // part of what is checked.
  EXPECT_EQ(csp_text(builtin()),
            "default-src 'self' tavrel:; img-src 'self' tavrel: data:; style-src 'self' 'unsafe-inline'; "
            "script-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; object-src 'none'");
}

// The meta element of the embedded index.html carries the same policy as the
// header the scheme sends.
TEST(BuiltinConfig, IndexHtmlCarriesThePolicyMetaElement) {
  auto index = find_asset("/index.html");
  ASSERT_TRUE(index);
  std::smatch m;
  // Captures the content attribute up to its first double quote; the attribute must directly
  // follow http-equiv with a single space.
  std::regex meta(R"re(<meta http-equiv="Content-Security-Policy" content="([^"]*)")re");
  ASSERT_TRUE(std::regex_search(index->bytes, m, meta));
  EXPECT_EQ(m[1].str(), csp_text(builtin()));
  EXPECT_NE(index->bytes.find("<html lang=\"ja\">"), std::string::npos);
  EXPECT_NE(index->bytes.find("<title>TavrelOrrin</title>"), std::string::npos);
  EXPECT_NE(index->bytes.find("<div id=\"root\"></div>"), std::string::npos);
  // Scripts come only from files: nothing inline in the document.
  EXPECT_EQ(std::regex_search(index->bytes, std::regex("<script(?![^>]*\\ssrc=)[^>]*>")), false);
}

TEST(BuiltinConfig, MalformedDocumentsAreRefused) {
  // Invalid JSON, an empty windows array, and a document lacking the identifier and app sections
  // must each be refused.
  const std::pair<const char*, const char*> cases[] = {
      {"not json", "{"},
      {"no window", R"({"productName":"A","version":"1","identifier":"x","app":{"windows":[]}})"},
      {"missing identifier", R"({"productName":"A","version":"1"})"},
  };
  for (const auto& [label, text] : cases) EXPECT_FALSE(parse_app_config(text).has_value()) << label;
}

TEST(AccessRules, GrantsOnlyTheListedHostOperations) {
  AppConfig c = builtin();
  // Matching is exact: upper case, a trailing space, a bare group name and the empty string are
  // all refused, and so is dialog:ask, though other dialog operations are granted.
  const std::pair<const char*, bool> cases[] = {
      {"dialog:open", true},       {"dialog:save", true},        {"dialog:message", true},
      {"dialog:confirm", true},    {"dialog:ask", false},        {"process:restart", true},
      {"process:exit", true},      {"updater:check", true},      {"updater:download", true},
      {"updater:install", true},   {"updater:download_and_install", true},
      {"window:set_title", false}, {"window:set_size", false},   {"window:close", false},
      {"webview:create", false},   {"shell:open", false},        {"fs:read_file", false},
      {"dialog", false},           {"", false},                  {"DIALOG:OPEN", false},
      {"dialog:open ", false},
  };
  for (const auto& [operation, granted] : cases) {
    EXPECT_EQ(c.access_rules.grants_operation(operation), granted) << operation;
  }
}

TEST(AssetTable, EveryBuiltFileRoundTrips) {
  std::size_t files = 0;
  // The iterator also yields folders; only regular files count toward the total compared below.
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // The request path is "/" plus the relative path with forward slashes, for example
    // dist/assets/a.js becomes "/assets/a.js".
    std::string path(1, '/');
    path += entry.path().lexically_relative(kDist).generic_string();
    auto asset = find_asset(path);
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(asset->bytes, read_all(entry.path())) << path;
    // The MIME type stored in the table must match what mime_type_for derives from the same path.
    EXPECT_EQ(asset->mime_type, mime_type_for(path)) << path;
  }
  // Each built file was found above, so equal counts mean the table holds as many entries as there
  // are built files.
  EXPECT_EQ(files, embedded_assets().size());
  // Stored compressed: the table holds fewer bytes than the files it serves.
  std::size_t packed = 0, plain = 0;
  for (const auto& a : embedded_assets()) {
    packed += a.compressed_size;
    plain += a.original_size;
  }
  EXPECT_LT(packed, plain);
}

TEST(AssetTable, RequestPaths) {
  auto index = find_asset("/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->mime_type, "text/html");
  // The empty path, "/" and any query or fragment all resolve to index.html.
  for (const char* same : {"/", "", "/index.html?x=1", "/index.html#top", "/?a"}) {
    auto a = find_asset(same);
    ASSERT_TRUE(a) << same;
    EXPECT_EQ(a->bytes, index->bytes) << same;
  }
  // Lookup does no normalisation: a different case, a missing leading slash, folder paths, dot
  // segments, a doubled or trailing slash and percent-encoding are all unknown.
  for (const char* unknown : {"/missing.js", "index.html", "/INDEX.HTML", "/assets/", "/assets", "/../index.html",
                              "//index.html", "/index.html/", "/assets/../index.html", "/%69ndex.html"}) {
    EXPECT_FALSE(find_asset(unknown)) << unknown;
  }
}

TEST(AssetTable, DamagedEntryServesNothing) {
  const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37};
  // Four bytes that decompress_asset must reject as a stream, with a recorded original size of 10.
  EXPECT_FALSE(decompress_asset(EmbeddedAsset{"/x.js", "text/javascript", garbage, sizeof garbage, 10}));
  // A real entry with a wrong recorded size is refused too.
  const EmbeddedAsset& first = embedded_assets().front();
  // A copy of a real entry with only original_size changed, so the refusal can come only from the
  // size mismatch; the untouched entry below still decompresses.
  EmbeddedAsset wrong = first;
  wrong.original_size = first.original_size + 1;
  EXPECT_FALSE(decompress_asset(wrong));
  EXPECT_TRUE(decompress_asset(first));
}

TEST(MimeTypes, ByExtension) {
  // Only the last part's extension counts, matched in either case: "/v1.2/file" has its dot in a
  // folder, and a trailing dot or an unlisted extension falls back to octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-Ab12.js", "text/javascript"},
      {"/assets/x.mjs", "text/javascript"},
      {"/assets/index-Ab12.css", "text/css"},
      {"/a.json", "application/json"},
      {"/icon.svg", "image/svg+xml"},
      {"/icons/32x32.png", "image/png"},
      {"/PHOTO.JPG", "image/jpeg"},
      {"/f.woff2", "font/woff2"},
      {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/a.wasm", "application/wasm"},
      {"/README", "application/octet-stream"},
      {"/a.", "application/octet-stream"},
      {"/v1.2/file", "application/octet-stream"},
      {"/x.exe", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

std::string base64(std::string_view bytes) {
  // Four characters per started 3-byte group plus one for the NUL that EVP_EncodeBlock writes. For
  // example, 5 bytes need 8 characters and a buffer of 9, and the string is then cut to the
  // returned length.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

TEST(UpdaterEntry, BuiltinEntryRegistersTheService) {
  AppConfig c = builtin();
  // The outer result fails on a bad entry; the inner optional is empty when no updater entry is
  // present.
  auto hook = run_setup_hook(c.plugins);
  ASSERT_TRUE(hook) << hook.error();
  ASSERT_TRUE(hook->has_value());
  const UpdaterService& s = **hook;
  ASSERT_EQ(s.endpoints.size(), 1u);
  EXPECT_TRUE(s.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(s.endpoints[0].ends_with("/tavrel-orrin-updates/latest.json"));
  // Same length as good_key below: a 56-byte comment line, 56 base64 characters and a newline make
  // 113 bytes, which encode to 152 characters.
  EXPECT_EQ(s.pubkey.size(), 152u);
}

TEST(UpdaterEntry, SetupHookCases) {
  // Built in the same two-line shape: a comment line, then the base64 of "Ed" and 40 bytes, with
  // the whole text base64-encoded again.
  const std::string key_text = "untrusted comment: minisign public key 0123456789ABCDEF\n" +
                               base64("Ed" + std::string(40, '\x07')) + "\n";
  const std::string good_key = base64(key_text);
  const std::string endpoint = "https://example.invalid/tavrel-orrin-updates/latest.json";
  // Builds {"updater":{"endpoints":[...],"pubkey":"..."}} around the given parts.
  auto entry = [&](Json endpoints, std::string pubkey) {
    return Json{{"updater", Json{{"endpoints", std::move(endpoints)}, {"pubkey", std::move(pubkey)}}}};
  };

  // No entry, or a null one: nothing registered, no failure.
  for (const char* text : {R"({})", R"({"updater":null})", R"({"other":{}})"}) {
    auto hook = run_setup_hook(parse_json(text).value());
    ASSERT_TRUE(hook) << text;
    EXPECT_FALSE(hook->has_value()) << text;
  }
  EXPECT_TRUE(run_setup_hook(entry(Json::array({endpoint}), good_key)).value().has_value());

  // Each failure must carry the "Failed to setup app: updater: " prefix, whether the endpoint, the
  // key or the entry's shape is wrong.
  const std::pair<const char*, Json> failing[] = {
      {"http endpoint", entry(Json::array({"http://example.invalid/latest.json"}), good_key)},
      {"no endpoint", entry(Json::array(), good_key)},
      {"key not base64", entry(Json::array({endpoint}), "not base64!")},
      {"key of one line", entry(Json::array({endpoint}), base64("untrusted comment: x\n"))},
      {"short key", entry(Json::array({endpoint}), base64("untrusted comment: x\n" + base64("Ed123") + "\n"))},
      {"endpoints missing", Json{{"updater", Json{{"pubkey", good_key}}}}},
      {"entry not an object", Json{{"updater", "yes"}}},
  };
  for (const auto& [label, plugins] : failing) {
    auto hook = run_setup_hook(plugins);
    ASSERT_FALSE(hook) << label;
    EXPECT_TRUE(hook.error().starts_with("Failed to setup app: updater: ")) << label << ": " << hook.error();
  }
}

}  // namespace
}  // namespace tavrel::host

namespace tavrel::host {
namespace {

TEST(DialogFilters, ExtensionsMatchEitherCase) {
  // Each letter becomes a bracket of its lower and upper case, digits stay as they are, and any
  // other character is bracketed alone so the glob reads it literally.
  EXPECT_EQ(extension_pattern("cyo"), "*.[cC][yY][oO]");
  EXPECT_EQ(extension_pattern("CSV"), "*.[cC][sS][vV]");
  EXPECT_EQ(extension_pattern("7z"), "*.7[zZ]");
  EXPECT_EQ(extension_pattern("a*"), "*.[aA][*]");
}

}  // namespace
}  // namespace tavrel::host

namespace tavrel::host {
namespace {

TEST(AppPages, OnlyTheApplicationsOwnSchemeAndHost) {
  // Only the lower-case tavrel scheme with the exact host app followed by a slash counts. A longer
  // host, user info, no path, another scheme and the empty string are refused.
  const std::pair<const char*, bool> cases[] = {
      {"tavrel://app/index.html", true},
      {"tavrel://app/", true},
      {"tavrel://app/assets/index-1.js?x#y", true},
      {"tavrel://app", false},
      {"tavrel://apple/index.html", false},
      {"tavrel://app.example.com/index.html", false},
      {"tavrel://app@evil.example/", false},
      {"TAVREL://app/index.html", false},
      {"https://app/index.html", false},
      {"http://127.0.0.1:8080/", false},
      {"file:///home/user/claims.cyo", false},
      {"about:blank", false},
      {"data:text/html,<p>x</p>", false},
      {"", false},
  };
  for (const auto& [uri, own] : cases) EXPECT_EQ(is_app_uri(uri), own) << uri;
  // A null pointer is refused rather than dereferenced.
  EXPECT_FALSE(is_app_uri(nullptr));
}

}  // namespace
}  // namespace tavrel::host
