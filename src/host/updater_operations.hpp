// The page's side of the self-updater, called from the bridge:
//   "updater:check"                 answers {version, date, body, currentVersion} or null
//   "updater:download"              args {id?, version?}; downloads and verifies; null
//   "updater:install"               installs what was downloaded; null
//   "updater:download_and_install"  args {id?, version?}; both; null
// The work runs on the updater's thread; while a download runs, the page
// hears "tavrel-updater" events on window with detail
//   {id, event: "Started", data: {contentLength: number|null}}
//   {id, event: "Progress", data: {chunkLength: number}}
//   {id, event: "Finished"}
// where `id` is the call's "id" argument (null when none), so a page can tell
// calls apart. The answer comes after the last event. Failures answer a text.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string_view>

#include "host/reply.hpp"
#include "host/updater_service.hpp"
#include "platform/json.hpp"

namespace tavrel::host {

inline constexpr const char* kUpdaterEventName = "tavrel-updater";

void run_updater_operation(const std::optional<UpdaterService>* updater, WebKitWebView* view,
                           std::string_view operation, const Json& args, Reply reply);

}  // namespace tavrel::host
