// Checks the updater's page side from inside WebKit: the web view built as the
// program builds it, its updater pointed at a local HTTPS server with a test
// authority and key. With consent given and the start-up check switched on in
// the data folder, the page's start-up check finds the newer version and opens
// the pre-import screen; the update card's button then downloads (held
// half-way by the server) and installs over a stand-in program and asks for
// the restart. The page then drives the updater operations itself, hearing
// the download's events on window. Snapshots of the window go to $OUT, else
// the folder given as the argument. Prints one line per check; exit status 1
// when any fails. Run under Xvfb.

#include <gtk/gtk.h>
#include <openssl/evp.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "commands/dispatcher.hpp"
#include "host/app_config.hpp"
#include "host/bridge.hpp"
#include "host/command_queue.hpp"
#include "host/updater/manifest.hpp"
#include "host/updater/minisign.hpp"
#include "host/updater_service.hpp"
#include "host/web_view.hpp"
#include "platform/json.hpp"
#include "host/updater_fixtures.hpp"
#include "webview_check/page_checks.hpp"

namespace {

using namespace tavrel;
using namespace tavrel::host;
using namespace tavrel::testing::updater;
using namespace tavrel::page_checks;

// Gives the consent and switches the start-up check on through the commands,
// as the page would; answers the first failure's text.
std::string prepare_data_folder() {
  auto consent = dispatch_command(
      "accept_legal_consent",
      CommandPayload::of(Json{{"request",
                               {{"termsVersion", "tavrel_orrin_terms_2026_07_01"},
                                {"privacyVersion", "tavrel_orrin_privacy_2026_07_01"},
                                {"dpaVersion", "tavrel_orrin_dpa_2026_07_01"}}}}));
  if (!consent.ok) return consent.json;
  auto current = dispatch_command("get_settings", CommandPayload::of(Json::object()));
  if (!current.ok) return current.json;
  auto settings = parse_json(current.json);
  if (!settings) return settings.error().message;
  (*settings)["checkUpdatesOnStartup"] = true;
  auto updated = dispatch_command("update_settings", CommandPayload::of(Json{{"settings", *settings}}));
  return updated.ok ? std::string() : updated.json;
}

// The page orders keys its own way; compare as plain JSON.
bool same(const Json& a, const Json& b) { return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump()); }

std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "updater-window-check: no display\n";
    return 1;
  }
  auto config = builtin_app_config();
  if (!config) {
    std::cerr << "updater-window-check: " << config.error().message << "\n";
    return 1;
  }
  const char* out_env = std::getenv("OUT");
  const fs::path out = out_env && *out_env ? fs::path(out_env) : argc > 1 ? fs::path(argv[1]) : "updater-window";
  std::error_code made;
  fs::create_directories(out, made);
  char pattern[] = "/tmp/tavrel-updater-window-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  TestPki pki = make_test_pki(dir, "window");
  auto key = make_minisign_key(dir, "window");
  if (pki.ca.empty() || !key) {
    std::cerr << "updater-window-check: the openssl and minisign tools are needed\n";
    return 1;
  }
  const std::string platform(current_platform());
  const std::string name = "tavrelorrin-0.1.9-" + platform;
  // Never run: only its first bytes must be a program of this machine.
  std::string bundle = elf_image({});
  while (bundle.size() < 300'000) bundle += "# the new program, version 0.1.9\n";
  write_bytes(dir / name, bundle);
  const std::string signature = minisign_sign(*key, dir / name, "version:0.1.9 file:" + name);
  TestHttpsServer server(pki.server_cert, pki.server_key);
  Json platforms{{platform, {{"url", server.url("/" + name)}, {"signature", signature}}}};
  // The notes carry markup that must reach the screen as text.
  const std::string notes = "在庫予測の精度を改善しました。\n<b>太字にならないこと</b>";
  server.set("/latest.json",
             TestHttpsServer::body(Json{{"version", "0.1.9"}, {"notes", notes}, {"platforms", platforms}}.dump()));
  server.set("/" + name, TestHttpsServer::body(bundle));

  fs::create_directories(dir / "program");
  const fs::path program = dir / "program" / "tavrelorrin";
  const std::string old_program = "#!/bin/sh\n# version 0.1.8\n";
  write_bytes(program, old_program);

  UpdaterSettings settings;
  settings.endpoints = {server.url("/latest.json")};
  settings.key = parse_minisign_public_key(read_bytes(key->public_key)).value();
  settings.current_version = "0.1.8";
  settings.platform = platform;
  settings.program = program;
  settings.ca_file = pki.ca.string();
  // The check may take its time on a loaded machine: the program's own
  // time-out is not what this check is about.
  settings.check_timeout = std::chrono::seconds(280);
  std::optional<UpdaterService> updater = UpdaterService{settings.endpoints, base64(read_bytes(key->public_key)),
                                                         std::make_shared<UpdaterWorker>(settings)};

  // The page asks for its consent and settings as it starts: the commands run
  // as in the window.
  const std::string prepared = prepare_data_folder();
  check("the consent and the start-up check are stored", prepared.empty(), prepared);
  CommandQueue commands(post_to_main_loop);
  BridgeServices bridge;
  bridge.access_rules = &config->access_rules;
  bridge.updater = &updater;
  bridge.commands = &commands;
  bridge.exit = [](int) {};
  int restarts = 0;
  bridge.restart = [&restarts] { ++restarts; };
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 820);
  WebKitWebView* view = create_app_web_view(*config, &bridge);
  bridge.window = GTK_WINDOW(window);
  bridge.view = view;
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  const std::string start = std::string(kAppOrigin) + "/index.html";
  webkit_web_view_load_uri(view, start.c_str());
  check("the embedded front end loads",
        wait_until([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view); }));

  std::string error;
  const std::string notice = "新しいバージョン 0.1.9 が利用できます。";
  const std::string install_button =
      "[...document.querySelectorAll('button')].find((b) => b.textContent.includes('更新をインストールして再起動'))";
  check("the start-up check opens the pre-import screen with its notice",
        page_until(view,
                   "document.querySelector('[data-testid=update-message]')?.textContent.includes('" + notice + "')",
                   error),
        error);
  check("the side bar's update button names the version",
        page_until(view,
                   "[...document.querySelectorAll('button')].some((b) => b.textContent.includes('v0.1.9 "
                   "が利用できます'))",
                   error),
        error);
  check("the card's own check makes the update installable",
        page_until(view, install_button + "?.disabled === false", error), error);
  auto shown = run_in_page(view, R"js(
      const n = document.querySelector('[data-testid=release-notes]');
      (n?.closest('.flex.flex-col.gap-4')?.parentElement ?? n)?.scrollIntoView({block: 'center'});
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return {text: n?.textContent ?? null, elements: n?.childElementCount ?? null};
  )js",
                           error);
  check("the release notes are shown as text",
        shown && (*shown)["text"] == notes && (*shown)["elements"] == 0, shown ? shown->dump() : error);
  check("the window is saved as update-found.png", save_snapshot(view, out / "update-found.png", error), error);

  // The card's install button; the server stops half-way through the bundle.
  const std::size_t half = 150'000;
  auto held = TestHttpsServer::body(bundle);
  held.hold_after = half;
  server.set("/" + name, held);
  auto clicked = run_in_page(view, R"js(
      window.heardBytes = 0;
      window.addEventListener('tavrel-updater', (e) => {
        if (e.detail.event === 'Progress') window.heardBytes += e.detail.data.chunkLength;
      });
  )js" + install_button + ".click();\nreturn true;",
                             error);
  check("the card's install button is clicked", clicked && *clicked == true, error);
  check("the server holds the download half-way", wait_until([&] { return server.holding(); }));
  const std::string half_text = "ダウンロード: 146.5 KB / 293.0 KB";
  check("the card shows the progress half-way",
        page_until(view,
                   "window.heardBytes === " + std::to_string(half) +
                       " && document.querySelector('[data-testid=update-progress]')?.textContent === '" + half_text +
                       "'",
                   error),
        error);
  run_in_page(view, R"js(
      document.querySelector('[data-testid=update-progress]')?.scrollIntoView({block: 'center'});
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return true;
  )js",
              error);
  check("the window is saved as update-progress.png", save_snapshot(view, out / "update-progress.png", error), error);
  server.release();
  check("the install asks for the restart", wait_until([&] { return restarts == 1; }), std::to_string(restarts));
  check("the card's install put the bundle in place", read_bytes(program) == bundle);

  // Again from the page's own calls, over the old program.
  write_bytes(program, old_program);
  server.set("/" + name, TestHttpsServer::body(bundle));
  auto got = run_in_page(view, R"js(
      const h = window.webkit.messageHandlers.tavrel;
      const events = [];
      window.addEventListener('tavrel-updater', (e) => events.push(e.detail));
      const found = await h.postMessage({host: 'updater:check', args: JSON.stringify({})});
      const installed = await h.postMessage({host: 'updater:download_and_install', args: JSON.stringify({id: 7, version: '0.1.9'})});
      const again = await h.postMessage({host: 'updater:install', args: JSON.stringify({})});
      let progress = 0;
      for (const e of events) if (e.event === 'Progress') progress += e.data.chunkLength;
      return {found, installed, again: again.ok, first: events[0], last: events[events.length - 1],
              progress, ids: [...new Set(events.map((e) => e.id))]};
  )js",
                         error);
  if (!got) {
    check("the page runs the update", false, error);
  } else {
    Json r = *got;
    const Json expected_update{{"version", "0.1.9"}, {"date", nullptr}, {"body", notes}, {"currentVersion", "0.1.8"}};
    check("updater:check answers the newer version",
          r["found"]["ok"] == true && same(r["found"]["value"], expected_update), r["found"].dump());
    check("updater:download_and_install answers null", same(r["installed"], Json{{"ok", true}, {"value", nullptr}}),
          r["installed"].dump());
    check("the download starts with its length",
          same(r["first"], Json{{"id", 7}, {"event", "Started"}, {"data", {{"contentLength", bundle.size()}}}}),
          r["first"].dump());
    check("the progress adds up to the bundle", r["progress"] == bundle.size(), r["progress"].dump());
    check("the download finishes", same(r["last"], Json{{"id", 7}, {"event", "Finished"}}), r["last"].dump());
    check("every event carries the call's id", r["ids"] == Json::array({7}), r["ids"].dump());
    check("a second install without a new download is refused", r["again"] == false, r["again"].dump());
  }
  check("the installed program is the bundle", read_bytes(program) == bundle);
  check("only the card's install asked for a restart", restarts == 1, std::to_string(restarts));

  updater.reset();
  gtk_widget_destroy(window);
  commands.stop();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return failed == 0 ? 0 : 1;
}
