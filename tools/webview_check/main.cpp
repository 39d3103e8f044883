// tavrelorrin-webview-check: test-only program for the window's safety rules.
// It builds the web view exactly as the program does (same configuration,
// scheme, bridge and policies), loads the embedded front end, and checks from
// inside WebKit that the bridge answers commands and refuses host operations
// outside the access rules, that the content security policy holds, and that
// navigation away from the application and new windows are refused, that
// the window keeps painting while a command runs, and that file names the
// page cannot hold are refused aloud. Runs under Xvfb; prints one line per
// check and "N passed, N failed".
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/app_config.hpp"
#include "host/bridge.hpp"
#include "host/command_queue.hpp"
#include "host/file_drop.hpp"
#include "host/updater_service.hpp"
#include "host/web_view.hpp"
#include "platform/json.hpp"
#include "webview_check/page_checks.hpp"

namespace {

using namespace tavrel;
using namespace tavrel::host;
using namespace tavrel::page_checks;

void check_json(const std::string& name, WebKitWebView* view, const std::string& body, const Json& expected) {
  std::string error;
  auto got = run_in_page(view, body, error);
  if (!got) return check(name, false, error);
  // Key order differs between the page and the expectation; compare as plain JSON.
  check(name, nlohmann::json::parse(got->dump()) == nlohmann::json::parse(expected.dump()), "got " + got->dump() + ", expected " + expected.dump());
}

// The one dialog on screen, if any.
GtkDialog* shown_dialog() {
  GtkDialog* shown = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w; w = w->next) {
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) shown = GTK_DIALOG(w->data);
  }
  g_list_free(all);
  return shown;
}

using Clock = std::chrono::steady_clock;

// What the worker ran, in order and when; written on the worker, read here.
class WorkLog {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    times_.push_back(Clock::now());
    if (std::this_thread::get_id() == ui_thread_) on_ui_thread_ = true;
  }
  // Whether anything was logged from the UI thread (the one that made the log).
  bool ran_on_ui_thread() {
    std::lock_guard lock(mutex_);
    return on_ui_thread_;
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::optional<Clock::time_point> time_of(const std::string& entry) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i] == entry) return times_[i];
    }
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
  std::vector<Clock::time_point> times_;
  const std::thread::id ui_thread_ = std::this_thread::get_id();
  bool on_ui_thread_ = false;
};

// How many frames the window has drawn on screen, for the worker thread.
std::atomic<long> frames_drawn{0};

// When the window drew a frame on screen (its frame clock's paints).
void note_paint(GdkFrameClock*, gpointer data) {
  static_cast<std::vector<Clock::time_point>*>(data)->push_back(Clock::now());
  ++frames_drawn;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "webview-check: no display\n";
    return 1;
  }
  auto config = builtin_app_config();
  if (!config) {
    std::cerr << "webview-check: " << config.error().message << "\n";
    return 1;
  }
  std::optional<UpdaterService> updater = run_setup_hook(config->plugins).value_or(std::nullopt);
  int exit_calls = 0;
  CommandQueue commands(post_to_main_loop);
  WorkLog work_log;
  // Set once the window is destroyed, for a command asked to hold until then.
  std::atomic<bool> window_gone{false};
  BridgeServices bridge;
  bridge.access_rules = &config->access_rules;
  bridge.updater = &updater;
  bridge.commands = &commands;
  // One test-only command beside the real table: it takes as long as asked,
  // and then, when asked for frames, until the window has drawn that many
  // since it began (a loaded machine draws seldom; the check's budget ends it),
  // and, when asked, until the window is gone.
  bridge.run_command = [&work_log, &window_gone](const std::string& name, Json args) {
    if (name != "test_sleep") return run_app_command(name, std::move(args));
    const std::string tag = args.value("tag", "");
    const long frames_at_start = frames_drawn.load();
    work_log.add("start " + tag);
    std::this_thread::sleep_for(std::chrono::milliseconds(args.value("ms", 0)));
    const long frames = args.value("frames", 0);
    while (frames_drawn.load() - frames_at_start < frames && Clock::now() < budget_end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    while (args.value("untilWindowGone", false) && !window_gone && Clock::now() < budget_end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    work_log.add("end " + tag);
    return CommandAnswer{true, Json(tag).dump()};
  };
  bridge.exit = [&](int) { ++exit_calls; };
  bridge.restart = [&] { ++exit_calls; };

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 820);
  // As in the program: the window's destroy drops the commands still waiting.
  g_signal_connect(window, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer queue) { static_cast<CommandQueue*>(queue)->drop_waiting(); }),
                   &commands);
  WebKitWebView* view = create_app_web_view(*config, &bridge);
  bridge.window = GTK_WINDOW(window);
  bridge.view = view;
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);

  const std::string start = std::string(kAppOrigin) + "/index.html";
  webkit_web_view_load_uri(view, start.c_str());
  bool loaded = wait_until([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view); });
  check("the embedded front end loads", loaded && std::string(webkit_web_view_get_uri(view)) == start);

  check_json("the bridge answers commands, failures and refusals", view, R"js(
      const h = window.webkit.messageHandlers.tavrel;
      return {
        ok: await h.postMessage({command: 'get_app_security_status', args: JSON.stringify({})}),
        failed: await h.postMessage({command: 'reveal_in_finder', args: JSON.stringify({path: '/nonexistent/tavrel/x.csv'})}),
        unknown: await h.postMessage({command: 'no_such_command', args: JSON.stringify({})}),
        ask: await h.postMessage({host: 'dialog:ask', args: JSON.stringify({})}),
        setTitle: await h.postMessage({host: 'window:set_title', args: JSON.stringify({title: 'x'})}),
        malformed: await h.postMessage(42),
        argsObject: await h.postMessage({command: 'get_app_security_status', args: {}}),
        argsBroken: (await h.postMessage({command: 'get_app_security_status', args: '{"a":'})).value
                        .startsWith("the bridge message's arguments are not valid JSON: "),
      };)js",
             Json::parse(R"({
        "ok": {"ok": true, "value": {"localOnly": true, "telemetryEnabled": false, "uploadEnabled": false,
                                      "rawReceiptLoggingEnabled": false, "updateCheckEnabled": true}},
        "failed": {"ok": false, "value": {"code": "FILE_NOT_FOUND", "message": "ファイルが見つかりません。"}},
        "unknown": {"ok": false, "value": "Command no_such_command not found"},
        "ask": {"ok": false, "value": "host operation `dialog:ask` is not allowed by the access rules"},
        "setTitle": {"ok": false, "value": "host operation `window:set_title` is not allowed by the access rules"},
        "malformed": {"ok": false, "value": "the bridge message is not an object"},
        "argsObject": {"ok": false, "value": "the bridge message's arguments are not JSON text"},
        "argsBroken": true
      })"));
  check("no host operation ran", exit_calls == 0);

  {
    // The reports come when the page gets round to them: wait for both.
    check_json("the page tries an inline script and a request to another origin", view, R"js(
        window.__violations = [];
        document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.effectiveDirective));
        const script = document.createElement('script');
        script.textContent = 'window.__inlineRan = true;';
        document.body.append(script);
        window.__fetched = 'reached';
        try { await fetch('http://127.0.0.2:9/collect'); } catch { window.__fetched = 'refused'; }
        return true;
      )js",
               Json(true));
    std::string error;
    page_until(view, "new Set(window.__violations).size >= 2", error);
    check_json("the policy blocks an inline script and a request to another origin", view, R"js(
        return {inline: window.__inlineRan === true ? 'ran' : 'blocked', fetched: window.__fetched,
                violations: [...new Set(window.__violations)].sort()};
      )js",
               Json::parse(R"({"inline": "blocked", "fetched": "refused", "violations": ["connect-src", "script-src-elem"]})"));
  }

  check_json("no new window opens", view, "return window.open('tavrel://app/index.html') === null;", Json(true));
  GList* toplevels = gtk_window_list_toplevels();
  int shown = 0;
  for (GList* w = toplevels; w; w = w->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(w->data)) && gtk_window_get_window_type(GTK_WINDOW(w->data)) == GTK_WINDOW_TOPLEVEL) ++shown;
  }
  check("the application has one window", shown == 1, std::to_string(shown) + " windows shown");
  g_list_free(toplevels);

  for (const char* away : {"https://127.0.0.2/", "file:///etc/passwd", "data:text/html,<p>x</p>"}) {
    std::string error;
    run_in_page(view, std::string("location.href = ") + Json(away).dump() + "; return true;", error);
    wait_until([] { return false; }, 500);
    check(std::string("navigation to ") + away + " is refused", std::string(webkit_web_view_get_uri(view)) == start,
          webkit_web_view_get_uri(view));
  }

  // Host operations within the rules: each dialog answers once, when the user closes it.
  struct DialogCase {
    const char* operation;
    const char* args;
    int response;
    const char* answer;
  };
  const DialogCase dialogs[] = {
      {"dialog:confirm", R"({"message":"保存しますか？"})", GTK_RESPONSE_YES, "true"},
      {"dialog:confirm", R"({"message":"保存しますか？"})", GTK_RESPONSE_NO, "false"},
      {"dialog:message", R"({"message":"完了しました。","kind":"info"})", GTK_RESPONSE_OK, "null"},
      {"dialog:open", R"({"multiple":true,"filters":[{"name":"レセプト","extensions":["cyo"]}]})", GTK_RESPONSE_CANCEL, "null"},
      {"dialog:save", R"({"defaultPath":"/tmp/発注.csv"})", GTK_RESPONSE_CANCEL, "null"},
  };
  for (const auto& d : dialogs) {
    std::string error;
    std::string send = std::string("window.__pending = window.webkit.messageHandlers.tavrel.postMessage({host: '") +
                       d.operation + "', args: JSON.stringify(" + d.args + ")}); return true;";
    run_in_page(view, send, error);
    GtkDialog* shown = nullptr;
    wait_until([&] { return (shown = shown_dialog()) != nullptr; });
    if (!shown) {
      check(std::string(d.operation) + " shows a dialog", false);
      continue;
    }
    gtk_dialog_response(shown, d.response);
    check_json(std::string(d.operation) + " answers " + d.answer + " once closed", view, "return await window.__pending;",
               Json{{"ok", true}, {"value", Json::parse(d.answer)}});
    wait_until([] { return false; }, 200);
  }
  check_json("process exit is granted", view,
             "return await window.webkit.messageHandlers.tavrel.postMessage({host: 'process:exit', args: JSON.stringify({code: 0})});",
             Json{{"ok", true}, {"value", nullptr}});
  check("the exit request reached the process service", exit_calls == 1);

  check_json("the page listens for drag events", view, R"js(
      const seen = [];
      window.addEventListener('tavrel-drag-drop', (e) => seen.push(e.detail));
      window.__dragSeen = seen;
      return true;)js", Json(true));
  send_drag_event(view, "enter", {});
  send_drag_event(view, "drop", {"/tmp/レセプト 1.cyo", "/tmp/b\"c.CYO"});
  {
    std::string error;
    page_until(view, "window.__dragSeen.length >= 2", error);
  }
  check_json("the page heard enter, then drop with the paths", view, "return window.__dragSeen;",
             Json::parse(R"([{"type":"enter","paths":[]},{"type":"drop","paths":["/tmp/レセプト 1.cyo","/tmp/b\"c.CYO"]}])"));

  {
    const char* uris[] = {"file:///tmp/a%20b.cyo", "https://example.invalid/x.cyo", "file:///home/%E8%96%AC.CYO",
                          "not a uri", nullptr};
    check("dropped files arrive as native paths, other URIs left out",
          paths_from_uri_list(uris) == std::vector<std::string>{"/tmp/a b.cyo", "/home/薬.CYO"});
  }

  // Names that are not UTF-8 (Shift_JIS from a Windows ZIP) cannot reach the
  // page as text: the drop hands over the others and says which were left out.
  check_json("the page listens for drag events again", view, "window.__dragSeen.length = 0; return true;", Json(true));
  deliver_drop(view, {"/tmp/ok.cyo", "/tmp/\x83\x8C\x83\x5A\x83\x76\x83\x67.cyo"});
  {
    GtkDialog* notice = nullptr;
    wait_until([&] { return (notice = shown_dialog()) != nullptr; });
    std::string text;
    if (notice) {
      gchar* t = nullptr;
      g_object_get(notice, "text", &t, nullptr);
      text = t ? t : "";
      g_free(t);
      gtk_dialog_response(notice, GTK_RESPONSE_OK);
    }
    check("a drop with a Shift_JIS name tells the user which file was left out",
          text.find("「レセプト.cyo」") != std::string::npos, text);
    std::string error;
    page_until(view, "window.__dragSeen.length >= 1", error);
    check_json("the page heard the drop with the usable path only", view, "return window.__dragSeen;",
               Json::parse(R"([{"type":"drop","paths":["/tmp/ok.cyo"]}])"));
  }
  {
    // The same name chosen in the open dialog is refused with the message.
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("tavrel-webview-check-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path sjis = folder / "\x83\x8C\x83\x5A\x83\x76\x83\x67.cyo";
    std::ofstream(sjis) << "x";
    std::string error;
    run_in_page(view, "window.__pending = window.webkit.messageHandlers.tavrel.postMessage({host: 'dialog:open', args: JSON.stringify({})}); return true;", error);
    GtkDialog* chooser = nullptr;
    wait_until([&] { return (chooser = shown_dialog()) != nullptr; });
    if (chooser && GTK_IS_FILE_CHOOSER(chooser)) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
      // The chooser reads the folder in the background: ask again until the
      // file is selected.
      wait_until([&] {
        gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), sjis.c_str());
        gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        bool selected = f && sjis == f;
        g_free(f);
        if (!selected) wait_until([] { return false; }, 50);
        return selected;
      });
      gtk_dialog_response(chooser, GTK_RESPONSE_ACCEPT);
      check_json("a Shift_JIS name chosen in the open dialog is refused with a message", view,
                 "return await window.__pending;",
                 Json{{"ok", false},
                      {"value", "次のファイルは名前の文字コード（Shift_JISなど）に対応していないため使えません：「レセプト.cyo」。"
                                "ファイル名またはフォルダ名を付け直してから、もう一度選んでください。"}});
    } else {
      check("the open dialog shows a file chooser", false);
    }
    fs::remove_all(folder);
    wait_until([] { return false; }, 200);
  }

  // A command runs off the UI thread: the page keeps painting and the host
  // keeps answering while it works, and the next command waits its turn.
  {
    std::vector<Clock::time_point> paints;
    GdkFrameClock* frame_clock = gdk_window_get_frame_clock(gtk_widget_get_window(window));
    gulong paint_handler = g_signal_connect(frame_clock, "after-paint", G_CALLBACK(note_paint), &paints);
    check_json("the window keeps painting while a command runs, and commands run one at a time", view, R"js(
        const h = window.webkit.messageHandlers.tavrel;
        let frames = 0;
        let counting = true;
        const marker = document.body.appendChild(document.createElement('div'));
        marker.style.cssText = 'position: fixed; top: 0; left: 0; z-index: 9999; background: white';
        const tick = () => { frames += 1; marker.textContent = String(frames); if (counting) requestAnimationFrame(tick); };
        requestAnimationFrame(tick);
        const order = [];
        const start = frames;
        let painted = 0;
        const slow = h.postMessage({command: 'test_sleep', args: JSON.stringify({ms: 4000, frames: 4, tag: 'slow'})})
          .then((a) => { painted = frames - start; order.push('slow'); return a; });
        const quick = h.postMessage({command: 'test_sleep', args: JSON.stringify({ms: 0, tag: 'quick'})}).then((a) => { order.push('quick'); return a; });
        await new Promise((r) => setTimeout(r, 200));
        const host = await h.postMessage({host: 'window:set_title', args: JSON.stringify({title: 'x'})});
        const waitingWhileHostAnswered = order.length;
        const answers = await Promise.all([slow, quick]);
        counting = false;
        marker.remove();
        return {paintedWhileRunning: painted >= 2 ? 'yes' : `only ${painted} frames`, hostAnswered: host.ok === false,
                waitingWhileHostAnswered, order, answers};
      )js",
               Json::parse(R"({"paintedWhileRunning": "yes", "hostAnswered": true, "waitingWhileHostAnswered": 0,
                               "order": ["slow", "quick"],
                               "answers": [{"ok": true, "value": "slow"}, {"ok": true, "value": "quick"}]})"));
    g_signal_handler_disconnect(frame_clock, paint_handler);
    auto began = work_log.time_of("start slow");
    auto ended = work_log.time_of("end slow");
    const auto shown = std::count_if(paints.begin(), paints.end(), [&](auto t) { return began && ended && t > *began && t < *ended; });
    check("the window drew new frames on screen while the command ran", shown >= 2, std::to_string(shown) + " frames");
    std::cout << "# " << shown << " frames drawn on screen while the command ran\n";
    check("the commands ran off the UI thread", !work_log.ran_on_ui_thread());
    check("the second command started after the first ended",
          work_log.entries() == std::vector<std::string>{"start slow", "end slow", "start quick", "end quick"});
  }

#ifdef NDEBUG
  check("the developer tools are off", !webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)));
#endif

  {
    // Closing the window while a command runs: the command finishes, its
    // answer (owed to a page that is gone) is dropped, nothing crashes. The
    // command runs until the window is gone, however long that takes.
    std::string error;
    run_in_page(view, R"js(
        const h = window.webkit.messageHandlers.tavrel;
        h.postMessage({command: 'test_sleep', args: JSON.stringify({untilWindowGone: true, tag: 'last'})});
        h.postMessage({command: 'test_sleep', args: JSON.stringify({ms: 0, tag: 'dropped'})});
        return true;)js", error);
    wait_until([&] { return work_log.time_of("start last").has_value(); });
    gtk_widget_destroy(window);
    window_gone = true;
    commands.stop();
    auto ran = work_log.entries();
    check("closing the window lets the running command finish and drops the waiting one",
          ran.size() >= 2 && ran[ran.size() - 2] == "start last" && ran.back() == "end last");
  }

  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 && passed > 0 ? 0 : 1;
}
