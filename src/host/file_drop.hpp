// Files dragged onto the window from outside. The host takes these drags
// over from the web view, so a dropped file never navigates the page; the
// page hears "enter", "over", "leave" and "drop" with the native paths as a
// "tavrel-drag-drop" event on window.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::host {

void deliver_file_drops(WebKitWebView* view);

// Tells the page of dropped files. Names that are not UTF-8 cannot reach the
// page as text: they are left out and the user is told which, in a notice.
void deliver_drop(WebKitWebView* view, std::vector<std::string> paths);

// Tells the page of one drag event: "enter", "over", "leave" or "drop".
void send_drag_event(WebKitWebView* view, std::string_view type, const std::vector<std::string>& paths);

// The local paths of a text/uri-list; other URIs are left out.
std::vector<std::string> paths_from_uri_list(const char* const* uris);

}  // namespace tavrel::host
