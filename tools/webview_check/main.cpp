// tavrelorrin-webview-check: test-only program for the window's safety rules.
// It builds the web view exactly as the program does (same configuration,
// scheme, bridge and policies), loads the embedded front end, and checks from
// inside WebKit that the bridge answers commands and refuses host operations
// outside the access rules, that the content security policy holds, and that
// navigation away from the application and new windows are refused. Runs
// under Xvfb; prints one line per check and "N passed, N failed".
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>

#include "host/app_config.hpp"
#include "host/bridge.hpp"
#include "host/file_drop.hpp"
#include "host/updater_service.hpp"
#include "host/web_view.hpp"
#include "platform/json.hpp"

namespace {

using namespace tavrel;
using namespace tavrel::host;

// Spins the main loop until `done` holds or the time runs out.
template <class Done>
bool wait_until(Done done, int milliseconds = 15000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

struct ScriptResult {
  bool finished = false;
  std::optional<std::string> json;
  std::string error;
};

// Runs an async function body in the page and answers its result as JSON.
std::optional<Json> run_in_page(WebKitWebView* view, const std::string& body, std::string& error) {
  ScriptResult result;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* r = static_cast<ScriptResult*>(data);
        GError* e = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &e);
        if (value) {
          gchar* text = jsc_value_to_json(value, 0);
          r->json = text ? text : "null";
          g_free(text);
          g_object_unref(value);
        } else {
          r->error = e ? e->message : "no result";
          if (e) g_error_free(e);
        }
        r->finished = true;
      },
      &result);
  if (!wait_until([&] { return result.finished; })) {
    error = "the page did not answer";
    return std::nullopt;
  }
  if (!result.json) {
    error = result.error;
    return std::nullopt;
  }
  auto parsed = parse_json(*result.json);
  if (!parsed) {
    error = parsed.error();
    return std::nullopt;
  }
  return *parsed;
}

int passed = 0;
int failed = 0;

void check(const std::string& name, bool holds, const std::string& detail = {}) {
  if (holds) {
    ++passed;
    std::cout << "ok - " << name << "\n";
  } else {
    ++failed;
    std::cout << "not ok - " << name << (detail.empty() ? "" : ": " + detail) << "\n";
  }
}

void check_json(const std::string& name, WebKitWebView* view, const std::string& body, const Json& expected) {
  std::string error;
  auto got = run_in_page(view, body, error);
  if (!got) return check(name, false, error);
  // Key order differs between the page and the expectation; compare as plain JSON.
  check(name, nlohmann::json::parse(got->dump()) == nlohmann::json::parse(expected.dump()), "got " + got->dump() + ", expected " + expected.dump());
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "webview-check: no display\n";
    return 1;
  }
  auto config = builtin_app_config();
  if (!config) {
    std::cerr << "webview-check: " << config.error() << "\n";
    return 1;
  }
  std::optional<UpdaterService> updater = run_setup_hook(config->plugins).value_or(std::nullopt);
  int exit_calls = 0;
  BridgeServices bridge;
  bridge.access_rules = &config->access_rules;
  bridge.updater = &updater;
  bridge.exit = [&](int) { ++exit_calls; };
  bridge.restart = [&] { ++exit_calls; };

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 820);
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
        ok: await h.postMessage({command: 'get_app_security_status', args: {}}),
        failed: await h.postMessage({command: 'reveal_in_finder', args: {path: '/nonexistent/tavrel/x.csv'}}),
        unknown: await h.postMessage({command: 'no_such_command', args: {}}),
        ask: await h.postMessage({host: 'dialog:ask', args: {}}),
        setTitle: await h.postMessage({host: 'window:set_title', args: {title: 'x'}}),
        malformed: await h.postMessage(42),
      };)js",
             Json::parse(R"({
        "ok": {"ok": true, "value": {"localOnly": true, "telemetryEnabled": false, "uploadEnabled": false,
                                      "rawReceiptLoggingEnabled": false, "updateCheckEnabled": true}},
        "failed": {"ok": false, "value": {"code": "FILE_NOT_FOUND", "message": "ファイルが見つかりません。"}},
        "unknown": {"ok": false, "value": "Command no_such_command not found"},
        "ask": {"ok": false, "value": "host operation `dialog:ask` is not allowed by the access rules"},
        "setTitle": {"ok": false, "value": "host operation `window:set_title` is not allowed by the access rules"},
        "malformed": {"ok": false, "value": "the bridge message is not an object"}
      })"));
  check("no host operation ran", exit_calls == 0);

  check_json("the policy blocks an inline script and a request to another origin", view, R"js(
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.body.append(script);
      let fetched = 'reached';
      try { await fetch('http://127.0.0.2:9/collect'); } catch { fetched = 'refused'; }
      await new Promise((r) => setTimeout(r, 300));
      return {inline: window.__inlineRan === true ? 'ran' : 'blocked', fetched, violations: [...new Set(violations)].sort()};
    )js",
             Json::parse(R"({"inline": "blocked", "fetched": "refused", "violations": ["connect-src", "script-src-elem"]})"));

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
                       d.operation + "', args: " + d.args + "}); return true;";
    run_in_page(view, send, error);
    GtkDialog* shown = nullptr;
    wait_until([&] {
      GList* all = gtk_window_list_toplevels();
      for (GList* w = all; w; w = w->next) {
        if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) shown = GTK_DIALOG(w->data);
      }
      g_list_free(all);
      return shown != nullptr;
    });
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
             "return await window.webkit.messageHandlers.tavrel.postMessage({host: 'process:exit', args: {code: 0}});",
             Json{{"ok", true}, {"value", nullptr}});
  check("the exit request reached the process service", exit_calls == 1);

  check_json("the page listens for drag events", view, R"js(
      const seen = [];
      window.addEventListener('tavrel-drag-drop', (e) => seen.push(e.detail));
      window.__dragSeen = seen;
      return true;)js", Json(true));
  send_drag_event(view, "enter", {});
  send_drag_event(view, "drop", {"/tmp/レセプト 1.cyo", "/tmp/b\"c.CYO"});
  wait_until([] { return false; }, 300);
  check_json("the page heard enter, then drop with the paths", view, "return window.__dragSeen;",
             Json::parse(R"([{"type":"enter","paths":[]},{"type":"drop","paths":["/tmp/レセプト 1.cyo","/tmp/b\"c.CYO"]}])"));

  {
    const char* uris[] = {"file:///tmp/a%20b.cyo", "https://example.invalid/x.cyo", "file:///home/%E8%96%AC.CYO",
                          "not a uri", nullptr};
    check("dropped files arrive as native paths, other URIs left out",
          paths_from_uri_list(uris) == std::vector<std::string>{"/tmp/a b.cyo", "/home/薬.CYO"});
  }

#ifdef NDEBUG
  check("the developer tools are off", !webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)));
#endif

  std::cout << passed << " passed, " << failed << " failed\n";
  gtk_widget_destroy(window);
  return failed == 0 && passed > 0 ? 0 : 1;
}
