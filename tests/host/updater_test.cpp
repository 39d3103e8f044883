// The self-updater against a local HTTPS server: signature checks, the
// manifest's rules, the bundle's platform, the transport's limits, the
// install over a stand-in program (which must stay byte for byte as it was
// whenever anything fails), what a cut install leaves, and a released
// bundle that does not report its version.

#include "host/updater/updater.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "host/updater/install_record.hpp"
#include "host/updater/manifest.hpp"
#include "host/updater/minisign.hpp"
#include "host/updater/program_file.hpp"
#include "host/updater/worker.hpp"
#include "host/updater_fixtures.hpp"
#include "records/app_data.hpp"
#include "support/test_support.hpp"
#include "support/watchdog.hpp"

namespace tavrel::host {
namespace {

namespace fs = std::filesystem;
using namespace tavrel::testing::updater;
using tavrel::testing::file_names_in;

const std::string kPlatform(current_platform());
const std::string kBundleName = "tavrelorrin-0.1.9-" + kPlatform;
const std::string kOldBundleName = "tavrelorrin-0.1.7-" + kPlatform;
constexpr std::uint64_t kTestBundleLimit = 1 << 20;

// The tests in this process pass their own versions in; the probe runs as
// this build, so what it is offered is one patch past the build's version.
std::string version_after_this_build() {
  const auto v = parse_version(kAppVersion).value();
  return std::to_string(v.core[0]) + "." + std::to_string(v.core[1]) + "." + std::to_string(v.core[2] + 1);
}
const std::string kProbeVersion = version_after_this_build();
const std::string kProbeBundleName = "tavrelorrin-" + kProbeVersion + "-" + kPlatform;

// The programs built beside the tests.
fs::path built_program(const std::string& name) {
  return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

// A program of this machine that, started, notes its arguments beside
// itself; padded so that it arrives in several pieces.
std::string bundle_program(std::string_view version) {
  std::string bytes = read_bytes(built_program("tavrelorrin-updater-bundle"));
  if (bytes.empty()) return {};
  bytes += "\n# version " + std::string(version) + "\n";
  for (int i = 0; i < 3000; ++i) bytes += "# " + std::string(60, 'a' + i % 26) + "\n";
  return bytes;
}

MinisignPublicKey public_key_of(const TestKey& key) {
  return parse_minisign_public_key(read_bytes(key.public_key)).value();
}

// Made once for every test: certificates, keys, signed bundles and servers.
struct World {
  fs::path dir;
  TestPki pki, other_pki;
  std::optional<TestKey> key, other_key;
  std::unique_ptr<TestHttpsServer> server, unknown_ca_server;
  std::string bundle, old_bundle;
  std::string signature, legacy_signature, old_signature, other_key_signature, other_version_signature,
      other_file_signature, probe_signature;

  World() {
    dir = tavrel::testing::make_temp_dir("tavrel-updater");
    pki = make_test_pki(dir, "trusted");
    other_pki = make_test_pki(dir, "unknown");
    key = make_minisign_key(dir, "release");
    other_key = make_minisign_key(dir, "other");
    if (pki.ca.empty() || other_pki.ca.empty() || !key || !other_key) return;
    bundle = bundle_program("0.1.9");
    old_bundle = bundle_program("0.1.7");
    if (bundle.empty()) return;
    fs::path file = dir / kBundleName, old_file = dir / kOldBundleName;
    write_bytes(file, bundle);
    write_bytes(old_file, old_bundle);
    const std::string comment = "version:0.1.9 file:" + kBundleName;
    signature = minisign_sign(*key, file, comment);
    legacy_signature = minisign_sign(*key, file, comment, true);
    other_key_signature = minisign_sign(*other_key, file, comment);
    other_version_signature = minisign_sign(*key, file, "version:0.2.0 file:" + kBundleName);
    other_file_signature = minisign_sign(*key, file, "version:0.1.9 file:tavrelorrin-0.1.9-other");
    old_signature = minisign_sign(*key, old_file, "version:0.1.7 file:" + kOldBundleName);
    probe_signature = sign(bundle, "version:" + kProbeVersion + " file:" + kProbeBundleName);
    server = std::make_unique<TestHttpsServer>(pki.server_cert, pki.server_key);
    unknown_ca_server = std::make_unique<TestHttpsServer>(other_pki.server_cert, other_pki.server_key);
  }
  // The signature text of `content` with the trusted comment.
  std::string sign(const std::string& content, const std::string& comment) {
    static int n = 0;
    fs::path file = dir / ("signed-" + std::to_string(n++));
    write_bytes(file, content);
    return minisign_sign(*key, file, comment);
  }
  ~World() {
    server.reset();
    unknown_ca_server.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  bool ready() const {
    return server && server->ok() && unknown_ca_server->ok() && !signature.empty() && !legacy_signature.empty() &&
           !old_signature.empty() && !other_key_signature.empty() && !probe_signature.empty();
  }
};

World& world() {
  static World w;
  return w;
}

// What one run offers: the manifest and the bundle as served.
struct Scenario {
  std::string endpoint_path = "/updates/latest.json";
  std::string manifest_version = "0.1.9";
  std::string bundle_path = "/updates/" + kBundleName;
  std::string bundle_url;  // when set, replaces the served address in the manifest
  std::string served_bundle;
  std::string signature;
  bool announce_length = true;
  bool unknown_ca = false;
  std::string endpoint;  // when set, replaces the configured manifest address
  // When set, served instead of the manifest or the bundle.
  std::optional<TestHttpsServer::Response> manifest_answer, bundle_answer;
};

Scenario good_scenario() {
  Scenario s;
  s.served_bundle = world().bundle;
  s.signature = world().signature;
  return s;
}

struct Outcome {
  std::string error;  // empty on success
  std::vector<std::string> events;
  std::uint64_t progress_bytes = 0;
};

UpdaterSettings test_settings(const fs::path& program, std::vector<std::string> endpoints) {
  UpdaterSettings s;
  s.endpoints = std::move(endpoints);
  s.key = public_key_of(*world().key);
  s.current_version = "0.1.8";
  s.platform = kPlatform;
  s.program = program;
  s.ca_file = world().pki.ca.string();
  s.max_bundle_bytes = kTestBundleLimit;
  return s;
}

Outcome run_update(const Scenario& s, const fs::path& program) {
  World& w = world();
  TestHttpsServer& server = s.unknown_ca ? *w.unknown_ca_server : *w.server;
  Json manifest{
      {"version", s.manifest_version},
      {"pub_date", "2026-12-01T09:00:00+09:00"},
      {"notes", "<b>在庫予測</b>の改善"},
      {"platforms",
       {{kPlatform,
         {{"url", s.bundle_url.empty() ? server.url(s.bundle_path) : s.bundle_url}, {"signature", s.signature}}}}}};
  server.set("/updates/latest.json", s.manifest_answer ? *s.manifest_answer : TestHttpsServer::body(manifest.dump()));
  server.set(s.bundle_path,
             s.bundle_answer ? *s.bundle_answer : TestHttpsServer::body(s.served_bundle, s.announce_length));

  Updater updater(test_settings(program, {s.endpoint.empty() ? server.url(s.endpoint_path) : s.endpoint}));
  Outcome out;
  auto found = updater.check();
  if (!found || !*found) {
    out.error = found ? "no update" : found.error();
    return out;
  }
  DownloadEvents events;
  events.started = [&](std::optional<std::uint64_t> length) {
    out.events.push_back("Started " + (length ? std::to_string(*length) : std::string("null")));
  };
  events.progress = [&](std::size_t chunk) { out.progress_bytes += chunk; };
  events.finished = [&] { out.events.push_back("Finished"); };
  auto downloaded = updater.download((*found)->version, events);
  if (!downloaded) {
    out.error = downloaded.error();
    return out;
  }
  if (auto installed = updater.install(); !installed) out.error = installed.error();
  return out;
}

// The stand-in program, built beside the tests.
fs::path probe_path() { return built_program("tavrelorrin-updater-probe"); }

// The good update for the probe: newer than this build.
Scenario probe_scenario() {
  Scenario s = good_scenario();
  s.manifest_version = kProbeVersion;
  s.bundle_path = "/updates/" + kProbeBundleName;
  s.signature = world().probe_signature;
  return s;
}

// The scenario's update, served as it is.
void serve_good_update(const Scenario& s) {
  TestHttpsServer& server = *world().server;
  Json platforms{{kPlatform, {{"url", server.url(s.bundle_path)}, {"signature", s.signature}}}};
  server.set("/updates/latest.json",
             TestHttpsServer::body(Json{{"version", s.manifest_version}, {"platforms", platforms}}.dump()));
  server.set(s.bundle_path, TestHttpsServer::body(s.served_bundle));
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!world().ready()) GTEST_SKIP() << "the openssl and minisign tools are needed (tools/install-deps.sh)";
  }

  // A stand-in for the installed program, alone in a fresh folder.
  fs::path make_program(const std::string& label) {
    fs::path folder = world().dir / ("program-" + label);
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::path program = folder / "tavrelorrin";
    write_bytes(program, kOldProgram);
    ::chmod(program.c_str(), 0750);
    return program;
  }

  static constexpr std::string_view kOldProgram = "#!/bin/sh\n# the installed program, version 0.1.8\n";
  // The program and the note of the update installed over it.
  inline static const std::vector<std::string> kInstalledFolder{".tavrelorrin.installed-update", "tavrelorrin"};
};

TEST_F(UpdaterTest, GoodBundlesInstallAndEachFaultLeavesTheProgramUntouched) {
  World& w = world();
  std::string flipped = w.bundle;
  flipped[flipped.size() / 2] ^= 0x01;
  std::string too_large = w.bundle;
  while (too_large.size() <= kTestBundleLimit) too_large += too_large;

  struct Row {
    const char* label;
    std::function<void(Scenario&)> change;
    const char* expected;  // a part of the error text; empty for success
  };
  const Row rows[] = {
      {"prehashed signature", [](Scenario&) {}, ""},
      {"legacy signature", [&](Scenario& s) { s.signature = w.legacy_signature; }, ""},
      {"bundle without announced length", [](Scenario& s) { s.announce_length = false; }, ""},
      {"one flipped byte", [&](Scenario& s) { s.served_bundle = flipped; }, "署名が一致しません"},
      {"signed by another key", [&](Scenario& s) { s.signature = w.other_key_signature; }, "別の鍵"},
      {"older signed bundle offered as new",
       [&](Scenario& s) {
         s.served_bundle = w.old_bundle;
         s.signature = w.old_signature;
       },
       "署名されたバージョン（0.1.7）"},
      {"trusted comment names another version", [&](Scenario& s) { s.signature = w.other_version_signature; },
       "署名されたバージョン（0.2.0）"},
      {"trusted comment names another file", [&](Scenario& s) { s.signature = w.other_file_signature; },
       "署名されたファイル名"},
      {"trusted comment altered",
       [&](Scenario& s) {
         auto at = s.signature.find("version:0.1.9");
         s.signature.replace(at, 13, "version:0.1.8");
       },
       "信頼済みコメントが改ざん"},
      {"http bundle address", [&](Scenario& s) { s.bundle_url = "http://127.0.0.1:9/updates/" + kBundleName; },
       "HTTPS ではない取得先"},
      {"http manifest address", [&](Scenario& s) { s.endpoint = "http://127.0.0.1:9/updates/latest.json"; },
       "HTTPS ではない取得先"},
      {"bundle redirected to http",
       [&](Scenario& s) {
         w.server->set("/updates/moved", TestHttpsServer::redirect(302, "http://127.0.0.1:9/updates/" + kBundleName));
         s.bundle_url = w.server->url("/updates/moved");
       },
       "HTTPS 以外の場所へ転送"},
      {"manifest redirected to http",
       [&](Scenario& s) {
         w.server->set("/updates/moved.json", TestHttpsServer::redirect(301, "http://127.0.0.1:9/updates/latest.json"));
         s.endpoint_path = "/updates/moved.json";
       },
       "HTTPS 以外の場所へ転送"},
      {"certificate from an unknown authority", [](Scenario& s) { s.unknown_ca = true; }, "証明書を確認できなかった"},
      {"bundle larger than the limit, length announced", [&](Scenario& s) { s.served_bundle = too_large; },
       "大きすぎる"},
      {"bundle larger than the limit, length not announced",
       [&](Scenario& s) {
         s.served_bundle = too_large;
         s.announce_length = false;
       },
       "大きすぎる"},
      {"manifest missing", [](Scenario& s) { s.endpoint_path = "/updates/none.json"; }, "HTTP 404"},
      {"nothing listening", [](Scenario& s) { s.endpoint = "https://127.0.0.1:9/updates/latest.json"; }, "network"},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Scenario s = good_scenario();
    row.change(s);
    fs::path program = make_program(std::to_string(n++));
    Outcome out = run_update(s, program);
    if (*row.expected == '\0') {
      EXPECT_EQ(file_names_in(program.parent_path()), kInstalledFolder);
      EXPECT_EQ(out.error, "");
      EXPECT_EQ(read_bytes(program), w.bundle);
      struct stat st {};
      ASSERT_EQ(::stat(program.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0750u);
      const std::string started = "Started " + (s.announce_length ? std::to_string(w.bundle.size()) : "null");
      EXPECT_EQ(out.events, (std::vector<std::string>{started, "Finished"}));
      EXPECT_EQ(out.progress_bytes, w.bundle.size());
    } else {
      EXPECT_EQ(file_names_in(program.parent_path()), std::vector<std::string>{"tavrelorrin"});
      EXPECT_NE(out.error.find(row.expected), std::string::npos) << out.error;
      // Only configuration gaps may read as such to the page.
      EXPECT_EQ(out.error.find("updater"), std::string::npos) << out.error;
      EXPECT_EQ(out.error.find("not configured"), std::string::npos) << out.error;
      EXPECT_EQ(read_bytes(program), kOldProgram);
    }
  }
}

// Only a program signed for this platform is installed: another platform's
// genuinely signed bundle under this platform's entry, or a signed file that
// is no program of this machine, is refused and nothing is written.
TEST_F(UpdaterTest, OnlyAProgramSignedForThisPlatformIsInstalled) {
  World& w = world();
  const std::string ours = kBundleName;
  const std::string theirs = std::string("tavrelorrin-0.1.9-") + kOtherPlatform;
  const std::string plain = "tavrelorrin-0.1.9";
  const std::string padding(70'000, '#');
  struct Row {
    const char* label;
    std::string file;     // the last part of the bundle's address
    std::string content;
    std::string comment;   // the signed trusted comment
    std::string expected;  // a part of the error text; empty for success
  };
  const Row rows[] = {
      {"platform named by a signed word", plain, w.bundle, "version:0.1.9 file:" + plain + " platform:" + kPlatform,
       ""},
      {"another platform's signed bundle", theirs, elf_image({.machine = kOtherMachine}, padding),
       "version:0.1.9 file:" + theirs, "向けであることが書かれていない"},
      {"signed without a platform", plain, w.bundle, "version:0.1.9 file:" + plain, "向けであることが書かれていない"},
      {"signed word names another platform", ours, w.bundle,
       "version:0.1.9 file:" + ours + " platform:" + kOtherPlatform, "署名された環境（" + std::string(kOtherPlatform)},
      {"signed text file", ours, "#!/bin/sh\necho 0.1.9\n" + padding, "version:0.1.9 file:" + ours,
       "ELF 形式の実行ファイルではありません"},
      {"another machine's program named for this one", ours, elf_image({.machine = kOtherMachine}, padding),
       "version:0.1.9 file:" + ours, "別のアーキテクチャ"},
      {"32-bit program", ours, elf_image({.elf_class = ELFCLASS32}, padding), "version:0.1.9 file:" + ours,
       "64 ビットのプログラムではありません"},
      {"other byte order", ours, elf_image({.byte_order = ELFDATA2MSB}, padding), "version:0.1.9 file:" + ours,
       "バイト順が異なります"},
      {"object file", ours, elf_image({.type = ET_REL}, padding), "version:0.1.9 file:" + ours,
       "実行できるプログラムではありません"},
      {"library without an entry point", ours, elf_image({.entry = 0}, padding), "version:0.1.9 file:" + ours,
       "実行できるプログラムではありません"},
      {"header cut short", ours, elf_image({}).substr(0, 40), "version:0.1.9 file:" + ours,
       "ELF ヘッダーが壊れています"},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Scenario s = good_scenario();
    s.bundle_path = "/updates/" + row.file;
    s.served_bundle = row.content;
    s.signature = w.sign(row.content, row.comment);
    ASSERT_FALSE(s.signature.empty());
    fs::path program = make_program("platform-" + std::to_string(n++));
    Outcome out = run_update(s, program);
    if (row.expected.empty()) {
      EXPECT_EQ(out.error, "");
      EXPECT_EQ(read_bytes(program), row.content);
      EXPECT_EQ(file_names_in(program.parent_path()), kInstalledFolder);
    } else {
      EXPECT_NE(out.error.find(row.expected), std::string::npos) << out.error;
      EXPECT_NE(out.error.find(kPlatform), std::string::npos) << out.error;
      EXPECT_EQ(read_bytes(program), kOldProgram);
      EXPECT_EQ(file_names_in(program.parent_path()), std::vector<std::string>{"tavrelorrin"});
    }
  }
  // The last gate refuses such bytes by itself.
  fs::path program = make_program("platform-gate");
  auto replaced = replace_program(program, elf_image({.machine = kOtherMachine}, padding), kPlatform);
  ASSERT_FALSE(replaced);
  EXPECT_NE(replaced.error().find("別のアーキテクチャ"), std::string::npos) << replaced.error();
  EXPECT_EQ(read_bytes(program), kOldProgram);
  EXPECT_EQ(file_names_in(program.parent_path()), std::vector<std::string>{"tavrelorrin"});
}

// An answer other than 200 ends at its headers however long its body would
// run (the server holds each body until the client hangs up, 30 s at most);
// a redirect is followed at once, and the length such an answer announces
// is not held against the size limit, which counts a 200's body alone.
TEST_F(UpdaterTest, AnswersOtherThan200EndAtTheirHeaders) {
  World& w = world();
  auto held = [](int status, std::string location = {}, std::size_t length = 200'000) {
    TestHttpsServer::Response r;
    r.status = status;
    r.body = std::string(length, 'x');
    r.location = std::move(location);
    r.hold_after = 1000;
    return r;
  };
  struct Row {
    const char* label;
    std::function<void(Scenario&)> change;
    const char* expected;  // a part of the error text; empty for success
    int hang_ups;          // held answers the client must hang up on
  };
  const Row rows[] = {
      {"bundle redirected with an endless body",
       [&](Scenario& s) {
         w.server->set("/mirror/" + kBundleName, held(302, "../updates/" + kBundleName));
         s.bundle_url = w.server->url("/mirror/" + kBundleName);
       },
       "", 1},
      {"bundle redirected announcing twice the limit",
       [&](Scenario& s) {
         w.server->set("/mirror/large/" + kBundleName, held(302, "/updates/" + kBundleName, 2 * kTestBundleLimit));
         s.bundle_url = w.server->url("/mirror/large/" + kBundleName);
       },
       "", 1},
      {"manifest answered 404 announcing twice the limit",
       [&](Scenario& s) { s.manifest_answer = held(404, {}, 2 * kTestBundleLimit); }, "HTTP 404", 1},
      {"bundle answered 500 announcing twice the limit",
       [&](Scenario& s) { s.bundle_answer = held(500, {}, 2 * kTestBundleLimit); }, "HTTP 500", 1},
      {"bundle answered 206 with an endless body", [&](Scenario& s) { s.bundle_answer = held(206); }, "HTTP 206", 1},
      {"manifest answered 206 with an endless body", [&](Scenario& s) { s.manifest_answer = held(206); },
       "HTTP 206", 1},
      {"manifest answered 500 with an endless page", [&](Scenario& s) { s.manifest_answer = held(500); },
       "HTTP 500", 1},
      {"manifest answered 204", [&](Scenario& s) { s.manifest_answer = held(204); }, "HTTP 204", 1},
      {"redirect without an address", [&](Scenario& s) { s.manifest_answer = held(302); }, "HTTP 302", 1},
      {"redirect loop",
       [&](Scenario& s) {
         w.server->set("/updates/loop.json", held(307, "/updates/loop.json"));
         s.endpoint_path = "/updates/loop.json";
       },
       "転送が多すぎる", 6},
      // Sent until the client hangs up: it stops at the limit.
      {"bundle of no announced length, far past the limit",
       [&](Scenario& s) { s.bundle_answer = TestHttpsServer::body(std::string(16 * kTestBundleLimit, 'x'), false); },
       "大きすぎる", 0},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Scenario s = good_scenario();
    row.change(s);
    fs::path program = make_program("answers-" + std::to_string(n++));
    const int hung_up = w.server->hung_up();
    Outcome out;
    {
      // No row hangs: a hang ends the test program, far above a loaded
      // machine's time.
      const tavrel::testing::Watchdog no_hang(std::chrono::seconds(600));
      out = run_update(s, program);
      // The server notices the last hang-up on its own thread.
      while (w.server->hung_up() < hung_up + row.hang_ups) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    EXPECT_EQ(w.server->hung_up(), hung_up + row.hang_ups);
    if (*row.expected == '\0') {
      EXPECT_EQ(out.error, "");
      EXPECT_EQ(read_bytes(program), w.bundle);
    } else {
      EXPECT_NE(out.error.find(row.expected), std::string::npos) << out.error;
      EXPECT_EQ(read_bytes(program), kOldProgram);
      EXPECT_EQ(file_names_in(program.parent_path()), std::vector<std::string>{"tavrelorrin"});
    }
  }
}

// What an install cut short leaves beside the program goes at the next
// start: the install's own new files only, never one that an install in
// another process still holds, nor a link, a folder or another name.
TEST_F(UpdaterTest, AStartRemovesWhatACutInstallLeft) {
  fs::path program = make_program("leftovers");
  const fs::path folder = program.parent_path();
  const fs::path outside = world().dir / "leftover-link-target";
  write_bytes(outside, "kept");
  enum Kind { file, held_file, link, directory };
  struct Row {
    const char* name;
    Kind kind;
    bool removed;
  };
  const Row rows[] = {
      {".tavrelorrin.update-1804289383", file, true},
      {".tavrelorrin.update-7", file, true},
      {".tavrelorrin.update-42", held_file, false},
      {".tavrelorrin.update-9", link, false},
      {".tavrelorrin.update-11", directory, false},
      {".tavrelorrin.update-", file, false},
      {".tavrelorrin.update-12a", file, false},
      {"tavrelorrin.update-1", file, false},
      {".other.update-1", file, false},
  };
  int held_fd = -1;
  for (const auto& row : rows) {
    const fs::path path = folder / row.name;
    if (row.kind == directory) {
      fs::create_directory(path);
    } else if (row.kind == link) {
      fs::create_symlink(outside, path);
    } else {
      write_bytes(path, std::string(4096, 'x'));
    }
    if (row.kind == held_file) {
      held_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(::flock(held_fd, LOCK_EX), 0);
    }
  }
  remove_update_leftovers(program);
  ::close(held_fd);
  for (const auto& row : rows) {
    std::error_code ec;
    const bool gone = fs::symlink_status(folder / row.name, ec).type() == fs::file_type::not_found;
    EXPECT_EQ(gone, row.removed) << row.name;
  }
  EXPECT_EQ(read_bytes(outside), "kept");
  EXPECT_EQ(read_bytes(program), kOldProgram);
}

// A released bundle that still reports the old version would restart into
// the same offer for ever: after the restart the check says so instead, as
// often as it is asked, and offers any other version as before.
TEST_F(UpdaterTest, AnUpdateThatDidNotTakeIsSaidInsteadOfOfferedAgain) {
  World& w = world();
  struct Row {
    const char* label;
    const char* running;  // the version the restarted program reports
    const char* offered;
    std::optional<std::string> found;  // the update offered; nothing for none
    const char* expected;               // a part of the error text, when it fails
    bool note_kept;
  };
  const Row rows[] = {
      {"the bundle still reports the old version", "0.1.8", "0.1.9", std::nullopt,
       "バージョン 0.1.9 の更新はインストール済みですが、再起動したプログラムはバージョン 0.1.8 のままです", true},
      {"the update took", "0.1.9", "0.1.9", std::nullopt, "", false},
      {"a newer release follows the faulty one", "0.1.8", "0.1.10", "0.1.10", "", true},
      {"the program was replaced by other means", "0.1.7", "0.1.9", "0.1.9", "", false},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    fs::path program = make_program("restart-" + std::to_string(n++));
    ASSERT_EQ(run_update(good_scenario(), program).error, "");
    ASSERT_TRUE(fs::exists(install_record_path(program)));

    // Restarted: the start settles the note, the check reads it.
    settle_install_record(program, row.running);
    Json entry{{kPlatform, {{"url", w.server->url("/updates/" + kBundleName)}, {"signature", w.signature}}}};
    w.server->set("/updates/restart.json",
                  TestHttpsServer::body(Json{{"version", row.offered}, {"platforms", entry}}.dump()));
    UpdaterSettings settings = test_settings(program, {w.server->url("/updates/restart.json")});
    settings.current_version = row.running;
    Updater restarted(settings);
    for (int round = 0; round < 2; ++round) {
      auto found = restarted.check();
      if (*row.expected != '\0') {
        ASSERT_FALSE(found);
        EXPECT_NE(found.error().find(row.expected), std::string::npos) << found.error();
        EXPECT_FALSE(restarted.download(std::nullopt, {}));
      } else {
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(found->has_value() ? std::optional((*found)->version) : std::nullopt, row.found);
      }
    }
    EXPECT_EQ(fs::exists(install_record_path(program)), row.note_kept);
    EXPECT_EQ(read_bytes(program), w.bundle);
  }

  // Until the restart the process that installed still runs the old version,
  // which says nothing about the bundle.
  fs::path program = make_program("restart-pending");
  serve_good_update(good_scenario());
  Updater updater(test_settings(program, {w.server->url("/updates/latest.json")}));
  auto found = updater.check();
  ASSERT_TRUE(found && found->has_value());
  ASSERT_TRUE(updater.download(std::nullopt, {}));
  ASSERT_TRUE(updater.install());
  auto again = updater.check();
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->has_value());
}

TEST_F(UpdaterTest, CheckAnswersOnlyAStrictlyNewerVersion) {
  World& w = world();
  fs::path program = make_program("check");
  auto check_with = [&](Json manifest) {
    w.server->set("/updates/check.json", TestHttpsServer::body(manifest.dump()));
    return Updater(test_settings(program, {w.server->url("/updates/check.json")})).check();
  };
  Json entry{{kPlatform, {{"url", w.server->url("/b")}, {"signature", w.signature}}}};
  for (const char* version : {"0.1.8", "0.1.7", "0.1.8-rc.2"}) {
    auto found = check_with(Json{{"version", version}, {"platforms", entry}});
    ASSERT_TRUE(found) << version << ": " << found.error();
    EXPECT_FALSE(found->has_value()) << version;
  }
  auto found = check_with(Json{{"version", "0.1.10"}, {"notes", "<script>x</script>"}, {"platforms", entry}});
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((*found)->version, "0.1.10");
  EXPECT_EQ((*found)->date, std::nullopt);
  EXPECT_EQ((*found)->body, "<script>x</script>");
  EXPECT_EQ((*found)->current_version, "0.1.8");

  auto other_platform = check_with(Json{{"version", "0.2.0"}, {"platforms", {{"windows-x86_64", entry[kPlatform]}}}});
  ASSERT_FALSE(other_platform);
  EXPECT_NE(other_platform.error().find(kPlatform), std::string::npos);
  auto malformed = check_with(Json{{"version", "next"}, {"platforms", entry}});
  ASSERT_FALSE(malformed);
  EXPECT_NE(malformed.error().find("latest.json"), std::string::npos);

  // Installing asks for a checked, downloaded update.
  Updater fresh(test_settings(program, {w.server->url("/updates/check.json")}));
  EXPECT_FALSE(fresh.download(std::nullopt, {}));
  EXPECT_FALSE(fresh.install());
  EXPECT_EQ(read_bytes(program), kOldProgram);
}

TEST_F(UpdaterTest, CheckGivesUpAfterTenSecondsOnAServerThatNeverAnswers) {
  int port = 0;
  int silent = TestHttpsServer::listen_on_loopback(&port);
  ASSERT_GE(silent, 0);
  fs::path program = make_program("silent");
  Updater updater(test_settings(program, {"https://127.0.0.1:" + std::to_string(port) + "/latest.json"}));
  auto began = std::chrono::steady_clock::now();
  auto found = [&] {
    // After the ten seconds the check ends, however late a loaded machine
    // gets round to it; a check that never gives up ends the test program.
    const tavrel::testing::Watchdog no_hang(std::chrono::seconds(600));
    return updater.check();
  }();
  auto took = std::chrono::steady_clock::now() - began;
  ::close(silent);
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("timed out"), std::string::npos) << found.error();
  // The program's time-out is ten seconds, and the check waits them out
  // (a load can only make it later).
  EXPECT_EQ(UpdaterSettings{}.check_timeout, std::chrono::seconds(10));
  EXPECT_GE(took, std::chrono::milliseconds(9'900));
}

TEST_F(UpdaterTest, WorkerRunsOperationsInOrderOffTheCallingThread) {
  fs::path program = make_program("worker");
  std::vector<std::thread::id> ran;
  std::mutex mutex;
  std::condition_variable done;
  {
    UpdaterWorker worker(test_settings(program, {world().server->url("/updates/latest.json")}));
    for (int i = 0; i < 3; ++i) {
      worker.post([&](Updater&) {
        std::lock_guard lock(mutex);
        ran.push_back(std::this_thread::get_id());
        done.notify_all();
      });
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(5), [&] { return ran.size() == 3; }));
  }
  EXPECT_NE(ran[0], std::this_thread::get_id());
  EXPECT_EQ(ran[0], ran[1]);
  EXPECT_EQ(ran[1], ran[2]);
}

// The probe updates its own file, found through the running process, and
// restarts into it: the new program notes its arguments beside itself. A
// first run is cut off while it writes the new file (a file size limit ends
// it); the next start removes what it left and installs.
TEST_F(UpdaterTest, ProgramReplacesItselfAndRestartsIntoTheBundle) {
  World& w = world();
  serve_good_update(probe_scenario());
  fs::path program = make_program("probe");
  fs::copy_file(probe_path(), program, fs::copy_options::overwrite_existing);
  const std::string probe = read_bytes(program);
  const std::vector<std::string> args{w.server->url("/updates/latest.json"), w.key->public_key.string(),
                                      w.pki.ca.string()};
  fs::path output = program.parent_path() / "output.txt";

  EXPECT_EQ(spawn(program.string(), args, {.output = output, .file_size_limit = 64 * 1024}), -1) << read_bytes(output);
  EXPECT_EQ(read_bytes(program), probe);
  auto entries = file_names_in(program.parent_path());
  ASSERT_EQ(entries.size(), 3u);  // the cut file, the output, the program
  EXPECT_TRUE(entries[0].starts_with(".tavrelorrin.update-")) << entries[0];

  EXPECT_EQ(spawn(program.string(), args, {output}), 0) << read_bytes(output);
  EXPECT_EQ(read_bytes(program), w.bundle);
  EXPECT_EQ(read_bytes(program.string() + ".restarted"), args[0] + "\n" + args[1] + "\n" + args[2] + "\n");
  EXPECT_EQ(file_names_in(program.parent_path()),
            (std::vector<std::string>{".tavrelorrin.installed-update", "output.txt", "tavrelorrin",
                                      "tavrelorrin.restarted"}));
}

// A release that still reports the old version: the probe itself, offered
// as a newer one. Installed and restarted into, it checks again, says once
// that the update did not take, and stops instead of installing it over and
// over.
TEST_F(UpdaterTest, ABundleReportingTheOldVersionIsSaidOnceNotLoopedInto) {
  World& w = world();
  const std::string released = read_bytes(probe_path()) + "\n# released as " + kProbeVersion + "\n";
  Scenario s = probe_scenario();
  s.served_bundle = released;
  s.signature = w.sign(released, "version:" + kProbeVersion + " file:" + kProbeBundleName);
  serve_good_update(s);
  fs::path program = make_program("stuck");
  fs::copy_file(probe_path(), program, fs::copy_options::overwrite_existing);
  fs::path output = program.parent_path() / "output.txt";
  const int status = spawn(program.string(),
                           {w.server->url("/updates/latest.json"), w.key->public_key.string(), w.pki.ca.string()},
                           {output});
  const std::string said = read_bytes(output);
  EXPECT_EQ(status, 1) << said;
  const std::string text = "バージョン " + kProbeVersion +
                           " の更新はインストール済みですが、再起動したプログラムはバージョン " +
                           std::string(kAppVersion) + " のままです";
  const auto first = said.find(text);
  ASSERT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find(text, first + 1), std::string::npos) << said;
  EXPECT_EQ(read_bytes(program), released);
}

// Installed where its user cannot write: refused before anything is fetched
// or written. The administrator passes every permission check, so as root
// the probe runs as nobody.
TEST_F(UpdaterTest, ProgramInAFolderItsUserCannotWriteIsLeftAlone) {
  World& w = world();
  serve_good_update(probe_scenario());
  fs::path program = make_program("read-only");
  fs::copy_file(probe_path(), program, fs::copy_options::overwrite_existing);
  const std::string before = read_bytes(program);
  const bool root = ::geteuid() == 0;
  ::chmod(w.dir.c_str(), 0755);
  ::chmod(w.pki.ca.c_str(), 0644);
  ::chmod(w.key->public_key.c_str(), 0644);
  ::chmod(program.parent_path().c_str(), root ? 0755 : 0555);
  fs::path output = w.dir / "read-only-output.txt";
  int status =
      spawn(program.string(), {w.server->url("/updates/latest.json"), w.key->public_key.string(), w.pki.ca.string()},
            {output, root});
  ::chmod(program.parent_path().c_str(), 0755);
  EXPECT_EQ(status, 1);
  EXPECT_NE(read_bytes(output).find("書き込めないため"), std::string::npos) << read_bytes(output);
  EXPECT_EQ(read_bytes(program), before);
  EXPECT_EQ(file_names_in(program.parent_path()), std::vector<std::string>{"tavrelorrin"});
}

TEST(Minisign, VerifiesBothFormsAndRefusesEveryAlteration) {
  World& w = world();
  if (!w.ready()) GTEST_SKIP() << "the openssl and minisign tools are needed";
  const MinisignPublicKey key = public_key_of(*w.key);
  const std::string comment = "version:0.1.9 file:" + kBundleName;
  EXPECT_EQ(verify_minisign(w.bundle, w.signature, key), comment);
  EXPECT_EQ(verify_minisign(w.bundle, w.legacy_signature, key), comment);

  // The signature's lines with the global signature of another trusted comment.
  auto last_line_at = [](const std::string& sig) { return sig.rfind('\n', sig.size() - 2) + 1; };
  std::string swapped_global = w.signature.substr(0, last_line_at(w.signature)) +
                               w.other_version_signature.substr(last_line_at(w.other_version_signature));
  const std::pair<const char*, std::pair<std::string, std::string>> refused[] = {
      {"empty data", {"", w.signature}},
      {"another file", {w.old_bundle, w.signature}},
      {"another key", {w.bundle, w.other_key_signature}},
      {"global signature of another comment", {w.bundle, swapped_global}},
      {"not a signature", {w.bundle, "untrusted comment: x\nAAAA\n"}},
  };
  for (const auto& [label, c] : refused) EXPECT_FALSE(verify_minisign(c.first, c.second, key)) << label;
}

// The signed words name the offered version and file and the platform,
// each once: here the file "a-linux-x86_64" of 0.1.9 for linux-x86_64.
TEST(TrustedComment, NamesTheVersionTheFileAndThePlatform) {
  const std::pair<const char*, const char*> rows[] = {
      {"timestamp:1 version:0.1.9 file:a-linux-x86_64", ""},
      {"version:0.1.9 file:a-linux-x86_64 platform:linux-x86_64", ""},
      {"version:0.1.9 file:a-linux-x86_64 version:0.1.7", "署名されたバージョン（）"},
      {"version:0.1.9", "バージョンとファイル名がありません"},
      {"version:0.1.8 file:a-linux-x86_64", "署名されたバージョン（0.1.8）"},
      {"version:0.1.9 file:b-linux-x86_64", "署名されたファイル名（b-linux-x86_64）"},
      {"version:0.1.9 file:a-linux-x86_64 platform:linux-aarch64", "署名された環境（linux-aarch64）"},
      {"version:0.1.9 file:a-linux-x86_64 platform:linux-x86_64 platform:linux-x86_64", "署名された環境（）"},
  };
  for (const auto& [comment, expected] : rows) {
    auto checked = check_trusted_comment(comment, "0.1.9", "a-linux-x86_64", "linux-x86_64");
    if (*expected == '\0') {
      EXPECT_TRUE(checked) << comment << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << comment;
      EXPECT_NE(checked.error().find(expected), std::string::npos) << comment << ": " << checked.error();
    }
  }
  // Without a platform word the file name carries it, after a hyphen.
  for (const char* file : {"a", "linux-x86_64", "alinux-x86_64", "a-linux-x86_64x", "a-linux-aarch64"}) {
    const std::string comment = std::string("version:0.1.9 file:") + file;
    auto checked = check_trusted_comment(comment, "0.1.9", file, "linux-x86_64");
    ASSERT_FALSE(checked) << file;
    EXPECT_NE(checked.error().find("向けであることが書かれていない"), std::string::npos) << checked.error();
  }
}

TEST(Versions, OrderAsSemanticVersions) {
  const std::pair<const char*, const char*> ascending[] = {
      {"0.1.8", "0.1.9"},
      {"0.1.9", "0.1.10"},
      {"0.9.9", "1.0.0"},
      {"1.0.0-rc.1", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.2", "1.0.0-alpha.10"},
      {"1.0.0-2", "1.0.0-alpha"},
  };
  for (const auto& [a, b] : ascending) {
    EXPECT_EQ(compare_versions(*parse_version(a), *parse_version(b)), std::strong_ordering::less) << a << " < " << b;
    EXPECT_EQ(compare_versions(*parse_version(b), *parse_version(a)), std::strong_ordering::greater) << b << " > " << a;
  }
  for (const char* bad : {"", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "v1.0.0", "1.0.x"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
  EXPECT_EQ(file_name_of("https://h/x/tavrelorrin-0.1.9?sig=1"), "tavrelorrin-0.1.9");
}

}  // namespace
}  // namespace tavrel::host
