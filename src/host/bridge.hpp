// The command bridge: the page's one reply-capable message handler,
// window.webkit.messageHandlers.tavrel. A message is either
//   {"command": NAME, "args": {...}}  a row of the command table, or
//   {"host": "service:operation", "args": {...}}  a host service operation,
// and is answered exactly once with {"ok", "value"}. Only pages of the
// application's own scheme are answered. Commands run on the command queue's
// worker; host services (dialogs, the process, the updater) on the UI thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "host/access_rules.hpp"
#include "host/command_queue.hpp"
#include "host/updater_service.hpp"

namespace tavrel::host {

inline constexpr const char* kBridgeHandlerName = "tavrel";

// Runs one command by name with its arguments; called on the worker. The
// arguments are handed over, not copied: an order-list PDF is MBs of them.
using CommandRunner = std::function<CommandAnswer(const std::string& name, Json args)>;

// The application's command table through the dispatcher.
CommandAnswer run_app_command(const std::string& name, Json args);

struct BridgeServices {
  const AccessRules* access_rules = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  const std::optional<UpdaterService>* updater = nullptr;
  CommandQueue* commands = nullptr;
  CommandRunner run_command = run_app_command;
  std::function<void(int status)> exit;
  std::function<void()> restart;
};

// `services` must outlive the web view.
void install_bridge(WebKitUserContentManager* manager, BridgeServices* services);

// A CommandQueue's delivery onto the GTK main loop (the UI thread).
void post_to_main_loop(std::function<void()> deliver);

}  // namespace tavrel::host
