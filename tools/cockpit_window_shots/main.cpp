// tavrelorrin-cockpit-window-shots: test tool that photographs the weekly
// cockpit in the window's own web view (built as the program builds it: same
// configuration, scheme, bridge and commands) on the data folder it is given
// through XDG_DATA_HOME, which must hold a weekly run. For the window's
// largest and smallest sizes it saves the top of the screen, the groups with
// their decision rows and bar codes, the previous prediction's check, and the
// exports with the reset box, the dead-stock box once its candidates are
// counted, and checks that nothing reaches past the window's width. Run under
// Xvfb; prints one line per check.
//
// With --pdf ROUNDS it takes no pictures: it writes the run's order-list PDF
// ROUNDS times into OUT_DIR through the screen's own button (the folder
// dialog answered in the page) and prints one JSON line per round: from the
// click to the file's name on screen, with the file's name and size.
//
// With --clock TIME the page's clock stands at that time (a date and time
// JavaScript reads), so that the dead-stock box counts the candidates of a
// day its data reaches.
//
// Before the pictures of each size it saves the screen while its first reads
// are held back (the loading state), and with --changed NAMES (a JSON list
// of drug names whose package was changed) the first of those rows.
//
//   tavrelorrin-cockpit-window-shots OUT_DIR [--pdf ROUNDS] [--clock TIME] [--changed NAMES]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "host/app_config.hpp"
#include "host/bridge.hpp"
#include "host/command_queue.hpp"
#include "host/updater_service.hpp"
#include "host/web_view.hpp"
#include "platform/json.hpp"
#include "webview_check/page_checks.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tavrel;
using namespace tavrel::host;
using namespace tavrel::page_checks;

// Runs `body` in the page and reports whether it answered true.
bool page_true(WebKitWebView* view, const std::string& body, std::string& error) {
  auto got = run_in_page(view, body, error);
  if (got && *got != true) error = got->dump();
  return got && *got == true;
}

// Page helpers the steps below share: the main area, a tab by its title, a
// collapsed section by its heading, and "all bar codes drawn, two frames on".
const char* kHelpers = R"js(
  const main = document.querySelector('main');
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50))));
  const tab = (title) => [...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent.startsWith(title));
  const section = (text) => [...document.querySelectorAll('summary')].find((s) => s.textContent.startsWith(text));
  const openSection = (text) => { const s = section(text); if (s && !s.parentElement.open) s.click(); return s; };
  const barcodesDrawn = async () => {
    for (let i = 0; i < 200; ++i) {
      const images = [...document.querySelectorAll('img[alt="GS1データバー限定型 SVG"]')];
      if (images.length > 0 && images.every((img) => img.complete)) break;
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  const showAtTop = async (element) => {
    main.scrollTop += element.getBoundingClientRect().top - 16;
    await frames();
  };
)js";

struct Shot {
  const char* name;
  const char* script;  // prepares the view; answers true when it could
};

// The row of a changed package (CHANGED: the drugs' names), found on the
// first tab that holds it, drawn further down the list as the page scrolls.
const char* kChangedPackage = R"js(
  const names = CHANGED;
  if (names.length === 0) return true;
  const rows = () => [...document.querySelectorAll('[data-testid="decision-row"]')];
  for (const title of ['今すぐ発注', '確認が必要', '今回は対応不要']) {
    tab(title).dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 0}));
    await frames();
    if (title === '今回は対応不要') { openSection('対応不要の'); await frames(); }
    for (let drawn = -1; rows().length > drawn; ) {
      drawn = rows().length;
      const row = rows().find((r) => names.includes(r.querySelector('h3')?.textContent));
      if (row) {
        await showAtTop(row); await barcodesDrawn(); await frames();
        return true;
      }
      main.scrollTop = main.scrollHeight;
      await frames(); await frames();
    }
  }
  return 'no row of ' + names.join(', ');
)js";

// Holds the screen's first reads until the page calls __tavrelReleaseReads(),
// so that the loading state stays on screen for its picture.
const char* kHoldReads = R"js({
  const channel = window.webkit.messageHandlers.tavrel;
  const post = channel.postMessage.bind(channel);
  const held = new Set(['get_latest_weekly_cockpit', 'get_receipt_datasets', 'get_stock_snapshots']);
  let release;
  const released = new Promise((r) => (release = r));
  window.__tavrelReleaseReads = release;
  channel.postMessage = (message) => (message && held.has(message.command) ? released.then(() => post(message)) : post(message));
})js";

const Shot kShots[] = {
    {"top", "main.scrollTop = 0; await frames(); return true;"},
    {"run-form",
     "openSection('詳細条件'); await frames();\n"
     "await showAtTop(document.querySelector('[role=\"group\"]')); return true;"},
    {"order-now",
     "tab('今すぐ発注').dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 0}));\n"
     "await frames(); await barcodesDrawn();\n"
     "const list = document.querySelector('[role=\"tablist\"]');\n"
     "await showAtTop(list); await barcodesDrawn(); await frames(); return true;"},
    {"needs-review",
     "tab('確認が必要').dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 0}));\n"
     "await frames();\n"
     "const row = document.querySelector('[data-testid=\"decision-row\"]');\n"
     "if (!row) return 'no row to show';\n"
     "const check = [...row.querySelectorAll('summary')].find((s) => s.textContent.startsWith('前回予測の答え合わせ'));\n"
     "if (check) check.click();\n"
     "await frames(); await showAtTop(row.closest('[role=\"tabpanel\"]')); await barcodesDrawn(); await frames(); return true;"},
    {"forecast-check",
     "const s = openSection('前回予測の答え合わせ詳細を表示');\n"
     "if (!s) return 'the run has no forecast check';\n"
     "await frames(); await showAtTop(s); return true;"},
    {"exports",
     "const box = document.querySelector('[data-testid=\"export-box\"]');\n"
     "openSection('データのリセット'); await frames();\n"
     "await showAtTop(box); return true;"},
    {"dead-stock",
     "const panel = document.querySelector('[data-testid=\"dead-stock-panel\"]');\n"
     "for (let i = 0; i < 250 && /確認候補を0件/.test(panel.textContent) && !panel.querySelector('[role=\"alert\"]'); ++i)\n"
     "  await new Promise((r) => setTimeout(r, 100));\n"
     "if (/確認候補を0件/.test(panel.textContent)) return 'no candidate: ' + panel.textContent;\n"
     "await showAtTop(panel); return true;"},
};

// The order-list PDF's rounds: the folder dialog is answered in the page,
// every command goes through the window's own bridge.
const char* kPdfSetup = R"js(
  const channel = window.webkit.messageHandlers.tavrel;
  const post = channel.postMessage.bind(channel);
  channel.postMessage = (message) => (message.host === 'dialog:open' ? Promise.resolve({ok: true, value: FOLDER}) : post(message));
  // The page's bridge must meet this very function each time it looks.
  return window.webkit.messageHandlers.tavrel === channel && channel.postMessage !== post;
)js";

// Starts one round; its figures land in window.__round.
const char* kPdfRound = R"js(
  window.__round = null;
  const box = document.querySelector('[data-testid="export-box"]');
  const button = [...box.querySelectorAll('button')].find((b) => b.textContent.includes('発注PDF・バーコード'));
  const shown = () => box.querySelector('[data-testid="last-output"]')?.textContent ?? '';
  const before = shown();
  const clicked = performance.now();
  button.click();
  (async () => {
    for (;;) {
      await new Promise((r) => setTimeout(r, 5));
      const error = document.querySelector('[data-testid="error-box"]');
      if (error) return {error: error.textContent};
      if (shown() !== before && shown().endsWith('.pdf') && !button.disabled) break;
    }
    return {totalMs: performance.now() - clicked, file: shown()};
  })().then((figures) => (window.__round = figures));
  return true;
)js";

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "cockpit-window-shots: no display\n";
    return 1;
  }
  // Photographs, not a test: the page gets as long as it takes.
  set_budget(std::chrono::hours(1));
  int pdf_rounds = 0;
  std::string clock;
  std::string changed = "[]";
  bool usage = argc < 2 || argc % 2 != 0;
  for (int i = 2; !usage && i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--pdf") {
      pdf_rounds = std::atoi(argv[i + 1]);
    } else if (option == "--clock") {
      clock = argv[i + 1];
    } else if (option == "--changed") {
      changed = argv[i + 1];
    } else {
      usage = true;
    }
  }
  if (usage) {
    std::cerr << "usage: tavrelorrin-cockpit-window-shots OUT_DIR [--pdf ROUNDS] [--clock TIME] [--changed NAMES]\n";
    return 2;
  }
  const bool pdf_mode = pdf_rounds > 0;
  const fs::path out = fs::absolute(argv[1]);
  std::error_code made;
  fs::create_directories(out, made);
  auto config = builtin_app_config();
  if (!config) {
    std::cerr << "cockpit-window-shots: " << config.error().message << "\n";
    return 1;
  }

  std::optional<UpdaterService> updater;
  CommandQueue commands(post_to_main_loop);
  BridgeServices bridge;
  bridge.access_rules = &config->access_rules;
  bridge.updater = &updater;
  bridge.commands = &commands;
  bridge.exit = [](int) {};
  bridge.restart = [] {};
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config->window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config->window.width, config->window.height);
  GdkGeometry hints{};
  hints.min_width = config->window.min_width;
  hints.min_height = config->window.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  WebKitWebView* view = create_app_web_view(*config, &bridge);
  bridge.window = GTK_WINDOW(window);
  bridge.view = view;
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  if (!clock.empty()) {
    // A page script of this tool only, before the page's own.
    const std::string script = "{ const fixed = new Date(" + Json(clock).dump() +
                               ").getTime(); const RealDate = Date;\n"
                               "  class FixedDate extends RealDate {\n"
                               "    constructor(...args) { if (args.length === 0) super(fixed); else super(...args); }\n"
                               "    static now() { return fixed; }\n"
                               "  }\n"
                               "  globalThis.Date = FixedDate; }";
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                               nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), user_script);
    webkit_user_script_unref(user_script);
  }
  if (!pdf_mode) {
    WebKitUserScript* hold = webkit_user_script_new(kHoldReads, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), hold);
    webkit_user_script_unref(hold);
  }
  const std::string start = std::string(kAppOrigin) + "/" + config->window.url;
  webkit_web_view_load_uri(view, start.c_str());
  check("the embedded front end loads",
        wait_until([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view); }));

  std::string error;
  if (!pdf_mode) {
    const std::string size = std::to_string(config->window.width) + "x" + std::to_string(config->window.height);
    check("the cockpit shows that it is loading",
          page_until(view,
                     "document.querySelector('h1')?.textContent === '週次在庫コックピット' && "
                     "document.querySelector('[data-testid=\"tile-datasets\"]')?.textContent === '読み込み中'",
                     error),
          error);
    page_true(view, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50)))); return true;", error);
    check("cockpit-" + size + "-loading.png is saved", save_snapshot(view, out / ("cockpit-" + size + "-loading.png"), error), error);
    check("the first reads go on", page_true(view, "window.__tavrelReleaseReads(); return true;", error), error);
  }
  check("the cockpit shows the stored run",
        page_until(view, "document.querySelector('[role=\"tablist\"]') !== null", error), error);

  if (pdf_mode) {
    gtk_window_resize(GTK_WINDOW(window), config->window.width, config->window.height);
    // The dead-stock box reads the saved datasets on opening: let it finish first.
    page_until(view, "!/確認候補を0件/.test(document.querySelector('[data-testid=\"dead-stock-panel\"]')?.textContent ?? '')", error);
    std::string setup = kPdfSetup;
    setup.replace(setup.find("FOLDER"), 6, Json(out.string()).dump());
    check("the folder dialog is answered in the page", page_true(view, setup, error), error);
    for (int round = 1; round <= pdf_rounds; ++round) {
      // Each call into the page is short: a round can take longer than one call may wait.
      std::optional<Json> figures;
      if (page_true(view, kPdfRound, error)) {
        for (int wait = 0; wait < 1200 && (!figures || figures->is_null()); ++wait) {
          wait_until([] { return false; }, 100);
          figures = run_in_page(view, "return window.__round;", error);
        }
      }
      const bool written = figures && figures->contains("file");
      if (written) {
        std::error_code size_error;
        (*figures)["bytes"] = fs::file_size(out / (*figures)["file"].get<std::string>(), size_error);
        std::cout << "pdf " << figures->dump() << "\n";
      }
      check("order-list PDF round " + std::to_string(round), written, figures ? figures->dump() : error);
    }
  }
  const std::pair<int, int> sizes[] = {{config->window.width, config->window.height},
                                       {config->window.min_width, config->window.min_height}};
  for (const auto& [width, height] : pdf_mode ? std::span<const std::pair<int, int>>() : std::span(sizes)) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    gtk_window_resize(GTK_WINDOW(window), width, height);
    check("the window is " + size,
          page_until(view,
                     "window.innerWidth === " + std::to_string(width) + " && window.innerHeight === " +
                         std::to_string(height),
                     error),
          error);
    std::string changed_script = kChangedPackage;
    changed_script.replace(changed_script.find("CHANGED"), 7, changed);
    std::vector<Shot> shots(std::begin(kShots), std::end(kShots));
    if (changed != "[]") shots.push_back({"changed-package", changed_script.c_str()});
    for (const Shot& shot : shots) {
      const std::string name = "cockpit-" + size + "-" + shot.name;
      if (!page_true(view, std::string(kHelpers) + shot.script, error)) {
        check(name + " is prepared", false, error);
        continue;
      }
      // Only the main area scrolls, and nothing reaches past the window.
      check(name + ": nothing overflows",
            page_true(view, R"js(
              const root = document.documentElement;
              const wide = [...document.querySelectorAll('main *')].filter((el) => {
                if (el.closest('.overflow-x-auto')) return false;
                const box = el.getBoundingClientRect();
                return box.width > 0 && box.right > root.clientWidth + 1;
              });
              if (root.scrollWidth > root.clientWidth || root.scrollHeight > root.clientHeight) return 'the window scrolls';
              return wide.length === 0 ? true : wide.slice(0, 3).map((el) => el.tagName + ' ' + el.className).join(' | ');
            )js",
                      error),
            error);
      check(name + ".png is saved", save_snapshot(view, out / (name + ".png"), error), error);
    }
  }

  gtk_widget_destroy(window);
  commands.stop();
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}
