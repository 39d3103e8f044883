// What the checks that drive a real web view share: spinning the main loop
// until something holds, running script in the page, and counting checks.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "platform/json.hpp"

namespace tavrel::page_checks {

// The end of the check program's time: every wait for something expected
// lasts until it comes or until then, so a loaded machine gets all of it,
// and a fault is still reported by name before the test's own time-out
// (300 s for the window checks). Programs that are no test set their own.
inline std::chrono::steady_clock::time_point budget_end = std::chrono::steady_clock::now() + std::chrono::seconds(280);
inline void set_budget(std::chrono::seconds budget) { budget_end = std::chrono::steady_clock::now() + budget; }

// Spins the main loop until `done` holds or the budget ends; with
// `milliseconds`, also when those have passed (to let a moment go by, or
// to see that something does not happen).
template <class Done>
bool wait_until(Done done, std::optional<int> milliseconds = std::nullopt) {
  auto deadline = budget_end;
  if (milliseconds) deadline = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(*milliseconds));
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// Runs an async function body in the page and answers its result as JSON.
inline std::optional<Json> run_in_page(WebKitWebView* view, const std::string& body, std::string& error) {
  struct Result {
    bool finished = false;
    std::optional<std::string> json;
    std::string error;
  };
  // Shared with the callback: when the wait gives up first, the answer
  // still has somewhere to land when it comes.
  auto result = std::make_shared<Result>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<Result>> held(static_cast<std::shared_ptr<Result>*>(data));
        Result& r = **held;
        GError* e = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &e);
        if (value) {
          gchar* text = jsc_value_to_json(value, 0);
          r.json = text ? text : "null";
          g_free(text);
          g_object_unref(value);
        } else {
          r.error = e ? e->message : "no result";
          if (e) g_error_free(e);
        }
        r.finished = true;
      },
      new std::shared_ptr<Result>(result));
  if (!wait_until([&] { return result->finished; })) {
    error = "the page did not answer";
    return std::nullopt;
  }
  if (!result->json) {
    error = result->error;
    return std::nullopt;
  }
  auto parsed = parse_json(*result->json);
  if (!parsed) {
    error = parsed.error().message;
    return std::nullopt;
  }
  return *parsed;
}

// Asks the page for the JavaScript expression `condition` until it holds or
// the budget ends; `error` says why it did not.
inline bool page_until(WebKitWebView* view, const std::string& condition, std::string& error) {
  return wait_until([&] {
    auto got = run_in_page(view, "return Boolean(" + condition + ");", error);
    if (got && *got == true) return true;
    if (got) error = "still false: " + condition;
    wait_until([] { return false; }, 50);
    return false;
  });
}

// Writes what the web view shows as a PNG file.
inline bool save_snapshot(WebKitWebView* view, const std::filesystem::path& file, std::string& error) {
  struct Result {
    bool finished = false;
    cairo_surface_t* surface = nullptr;
    std::string error;
    ~Result() {
      if (surface) cairo_surface_destroy(surface);
    }
  };
  // Shared with the callback, as in run_in_page.
  auto result = std::make_shared<Result>();
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<Result>> held(static_cast<std::shared_ptr<Result>*>(data));
        Result& r = **held;
        GError* e = nullptr;
        r.surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &e);
        if (!r.surface) r.error = e ? e->message : "no snapshot";
        if (e) g_error_free(e);
        r.finished = true;
      },
      new std::shared_ptr<Result>(result));
  if (!wait_until([&] { return result->finished; })) {
    error = "the snapshot did not come";
    return false;
  }
  if (!result->surface) {
    error = result->error;
    return false;
  }
  cairo_status_t written = cairo_surface_write_to_png(result->surface, file.c_str());
  if (written != CAIRO_STATUS_SUCCESS) error = cairo_status_to_string(written);
  return written == CAIRO_STATUS_SUCCESS;
}

inline int passed = 0;
inline int failed = 0;

// One line of the report per check, TAP-like.
inline void check(const std::string& name, bool holds, const std::string& detail = {}) {
  if (holds) {
    ++passed;
    std::cout << "ok - " << name << "\n";
  } else {
    ++failed;
    std::cout << "not ok - " << name << (detail.empty() ? "" : ": " + detail) << "\n";
  }
}

}  // namespace tavrel::page_checks
