// tavrelorrin-dialog-check: test tool for the window's file dialog. It runs
// the program itself (tavrel::host::run, with its whole start-up) on a data
// folder where consent is given, and from inside the process clicks the
// weekly cockpit's "ファイルを選択" button in the page, as often as asked. For
// each click it reports the time from the click to the file chooser shown on
// screen, then cancels the chooser. On the first click it also asks for a
// second dialog while the first is open, as a second click would: the check
// wants no second dialog and that request answered at once as cancelled.
// "Shown" is the chooser's first drawing of itself.
//
//   tavrelorrin-dialog-check [--opens N] [--limit-ms MS]
//
// Prints "dialog N shown after MS ms" per click and one line per check;
// exit status 0 when every check holds and the window's thread slept no
// longer than --limit-ms (10000 unless given) between a click and its dialog.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "commands/legal_consent.hpp"
#include "host/application.hpp"
#include "platform/json.hpp"
#include "webview_check/page_checks.hpp"

namespace {

using namespace tavrel;
using namespace tavrel::page_checks;
using Clock = std::chrono::steady_clock;

struct Options {
  int opens = 3;
  // Far above the quiet machine's few hundred ms, far below the fault's
  // 15 to 20 s of sleep; time a loaded machine adds by keeping the thread
  // waiting for a processor is not counted.
  long limit_ms = 10000;
};

// The program's window and its web view, once they exist.
WebKitWebView* app_view(GtkWindow** window) {
  WebKitWebView* view = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w; w = w->next) {
    GtkWidget* child = GTK_IS_BIN(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
    if (child && WEBKIT_IS_WEB_VIEW(child)) {
      view = WEBKIT_WEB_VIEW(child);
      *window = GTK_WINDOW(w->data);
    }
  }
  g_list_free(all);
  return view;
}

// The file choosers on screen.
std::vector<GtkDialog*> shown_choosers() {
  std::vector<GtkDialog*> shown;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
      shown.push_back(GTK_DIALOG(w->data));
    }
  }
  g_list_free(all);
  return shown;
}

// When a file chooser first drew itself: the user sees it from then on.
// GTK emits "draw" only to widgets with a handler, so each chooser gets one
// as it maps.
std::optional<Clock::time_point> chooser_drawn;
gboolean note_draw(GtkWidget*, cairo_t*, gpointer) {
  if (!chooser_drawn) chooser_drawn = Clock::now();
  return FALSE;
}
gboolean watch_chooser(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  auto* widget = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && !g_object_get_data(widget, "tavrel-watched")) {
    g_object_set_data(widget, "tavrel-watched", widget);
    g_signal_connect(widget, "draw", G_CALLBACK(note_draw), nullptr);
  }
  return TRUE;
}

// The calling thread's time on a processor and waiting for one, in ms
// (/proc/thread-self/schedstat): what a loaded machine stretches. The rest of
// a stretch of wall time the thread slept, waiting on something.
long busy_ms() {
  std::ifstream in("/proc/thread-self/schedstat");
  unsigned long long running_ns = 0, waiting_ns = 0;
  if (!(in >> running_ns >> waiting_ns)) return 0;
  return static_cast<long>((running_ns + waiting_ns) / 1000000);
}

// Clicks the claims picker's button in the page; false while the page has none.
constexpr const char* kClick = R"js(
    const button = [...document.querySelectorAll('button')]
        .find((b) => b.textContent.trim() === 'ファイルを選択' && !b.disabled);
    if (!button) return false;
    button.click();
    return true;)js";

gboolean drive(gpointer data) {
  const Options& options = *static_cast<Options*>(data);
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  check("the window opens", wait_until([&] { return (view = app_view(&window)) != nullptr; }));
  if (!view) return G_SOURCE_REMOVE;
  std::string error;
  bool ready = wait_until([&] {
    auto page_ready = run_in_page(view, "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'ファイルを選択' && !b.disabled);", error);
    return page_ready && *page_ready == Json(true);
  });
  check("the page shows the claims picker's button", ready, error);
  for (int n = 1; ready && n <= options.opens; ++n) {
    chooser_drawn.reset();
    const auto clicked = Clock::now();
    const long busy_at_click = busy_ms();
    auto click = run_in_page(view, kClick, error);
    if (!click || *click != Json(true)) {
      check("click " + std::to_string(n) + " reaches the button", false, error);
      break;
    }
    if (n == 1) {
      // A second click before the dialog is on screen.
      run_in_page(view, kClick, error);
    }
    const bool shown = wait_until([] { return !shown_choosers().empty() && chooser_drawn; });
    const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(chooser_drawn.value_or(Clock::now()) - clicked).count();
    // The fault this guards leaves the window's thread asleep on a wait of
    // many seconds; a loaded machine keeps it running or waiting for a
    // processor instead. So the bound is on the time it slept.
    const long slept_ms = std::max(0L, ms - (busy_ms() - busy_at_click));
    std::cout << "dialog " << n << " shown after " << ms << " ms, " << slept_ms << " ms of it asleep\n";
    check("dialog " + std::to_string(n) + " shows with the window's thread asleep at most " +
              std::to_string(options.limit_ms) + " ms",
          shown && slept_ms <= options.limit_ms, std::to_string(slept_ms) + " ms asleep of " + std::to_string(ms) + " ms");
    if (!shown) break;
    if (n == 1) {
      // Host messages are handled in order: once this one is answered, the
      // second click's request has been handled too. The first dialog stays
      // open until it is cancelled below, so an answer at all is an answer
      // that did not wait for it.
      auto second = run_in_page(view, R"js(
          return await window.webkit.messageHandlers.tavrel.postMessage({host: 'dialog:open', args: JSON.stringify({})});)js",
                                error);
      check("a second dialog asked for while one is open is answered as cancelled",
            second && second->value("ok", false) && second->contains("value") && (*second)["value"].is_null(),
            second ? second->dump() : error);
      const auto choosers = shown_choosers().size();
      check("one dialog is open after two clicks and a request", choosers == 1, std::to_string(choosers) + " open");
    }
    for (GtkDialog* dialog : shown_choosers()) gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
    check("the dialog closes when cancelled", wait_until([] { return shown_choosers().empty(); }));
  }
  gtk_widget_destroy(GTK_WIDGET(window));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<char*> program_args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--opens" && i + 1 < argc) {
      options.opens = std::atoi(argv[++i]);
    } else if (arg == "--limit-ms" && i + 1 < argc) {
      options.limit_ms = std::atol(argv[++i]);
    } else {
      std::cerr << "usage: tavrelorrin-dialog-check [--opens N] [--limit-ms MS]\n";
      return 2;
    }
  }
  program_args.push_back(nullptr);
  // The weekly cockpit opens once consent is given.
  const auto consent = dispatch_command(
      "accept_legal_consent",
      CommandPayload::of(Json{{"request",
                               {{"termsVersion", kCurrentTermsVersion},
                                {"privacyVersion", kCurrentPrivacyVersion},
                                {"dpaVersion", kCurrentDpaVersion}}}}));
  if (!consent.ok) {
    std::cerr << "dialog-check: consent could not be recorded: " << consent.json << "\n";
    return 1;
  }
  g_timeout_add(0, drive, &options);
  g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, watch_chooser, nullptr, nullptr);
  int program_argc = 1;
  char** program_argv = program_args.data();
  const int status = tavrel::host::run(program_argc, program_argv);
  if (status != 0) check("the program ends normally", false, "status " + std::to_string(status));
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 && passed > 0 ? 0 : 1;
}
