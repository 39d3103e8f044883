// The web view of the one window: an ephemeral context (nothing kept on
// disk), the application's scheme, the command bridge, and the rules that
// keep it on the embedded application: every navigation outside
// tavrel://app/ and every new window is refused, nothing is downloaded,
// dropped files reach the page as paths, and the developer tools exist only
// in debug builds.
#pragma once

#include <webkit2/webkit2.h>

#include "host/app_config.hpp"
#include "host/bridge.hpp"

namespace tavrel::host {

// `bridge` must outlive the view.
WebKitWebView* create_app_web_view(const AppConfig& config, BridgeServices* bridge);

}  // namespace tavrel::host
