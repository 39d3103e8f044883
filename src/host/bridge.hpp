// The command bridge: the page's one reply-capable message handler,
// window.webkit.messageHandlers.tavrel. A message is either
//   {"command": NAME, "args": {...}}  a row of the command table, or
//   {"host": "service:operation", "args": {...}}  a host service operation,
// and is answered exactly once with {"ok", "value"}. Only pages of the
// application's own scheme are answered.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>

#include "host/access_rules.hpp"
#include "host/updater_service.hpp"

namespace tavrel::host {

inline constexpr const char* kBridgeHandlerName = "tavrel";

struct BridgeServices {
  const AccessRules* access_rules = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  const std::optional<UpdaterService>* updater = nullptr;
  std::function<void(int status)> exit;
  std::function<void()> restart;
};

// `services` must outlive the web view.
void install_bridge(WebKitUserContentManager* manager, BridgeServices* services);

}  // namespace tavrel::host
