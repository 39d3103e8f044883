/*
 * Takes drags of files from outside the window away from the web view and reports them to the
 * page. The four signal handlers share one `DropState` owned by the view. Motion sends "enter"
 * once, then "over". A drop requests the data as a URI list, and the data handler turns it into
 * local paths and hands them to `deliver_drop`. Drags whose source lies in this window return
 * FALSE or leave early, so the web view handles them as usual.
 */
#include "host/file_drop.hpp"

#include "host/callback_guard.hpp"
#include "host/dialogs.hpp"
#include "host/path_answers.hpp"

namespace tavrel::host {

namespace {

struct DropState {
  bool inside = false;
  bool dropping = false;
};

// A null source widget means the drag comes from another application; a source under the same
// toplevel is the page's own drag.
bool from_outside(GtkWidget* widget, GdkDragContext* context) {
  GtkWidget* source = gtk_drag_get_source_widget(context);
  return !source || gtk_widget_get_toplevel(source) != gtk_widget_get_toplevel(widget);
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, int, int, guint time, gpointer data) {
  if (!from_outside(widget, context)) return FALSE;
  auto* state = static_cast<DropState*>(data);
  // The paths are known only on drop; enter and over carry none.
  send_drag_event(WEBKIT_WEB_VIEW(widget), state->inside ? "over" : "enter", {});
  state->inside = true;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  // Stopping the emission keeps the web view's own handler from seeing the drag, so the drop never
  // reaches it as a navigation.
  g_signal_stop_emission_by_name(widget, "drag-motion");
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  if (!from_outside(widget, context)) return;
  auto* state = static_cast<DropState*>(data);
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK emits drag-leave just before drag-drop, so this flag keeps a drop from being reported to
  // the page as a "leave".
  if (state->dropping) return;
  state->inside = false;
  send_drag_event(WEBKIT_WEB_VIEW(widget), "leave", {});
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, int, int, guint time, gpointer data) {
  if (!from_outside(widget, context)) return FALSE;
  auto* state = static_cast<DropState*>(data);
  state->dropping = true;
  g_signal_stop_emission_by_name(widget, "drag-drop");
  // Only requests the data; the paths arrive later in `on_data` through "drag-data-received".
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, int, int, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  if (!from_outside(widget, context)) return;
  auto* state = static_cast<DropState*>(data);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  gchar** uris = gtk_selection_data_get_uris(selection);
  std::vector<std::string> paths;
  bool read = guarded("reading the dropped files", [&] { paths = paths_from_uri_list(uris); });
  g_strfreev(uris);
  // The source hears success only when the list was read and held at least one local path; FALSE
  // means the source is not asked to delete anything.
  gtk_drag_finish(context, read && !paths.empty(), FALSE, time);
  state->inside = false;
  state->dropping = false;
  // Delivered even when empty or unreadable, so the page sees a "drop" that ends the drag it was
  // shown.
  deliver_drop(WEBKIT_WEB_VIEW(widget), std::move(paths));
}

}  // namespace

void send_drag_event(WebKitWebView* view, std::string_view type, const std::vector<std::string>& paths) {
  guarded("telling the page of a drag", [&] {
    // The detail is JSON text built by `drag_event_detail`, placed in the script as an object
    // literal.
    std::string body = "window.dispatchEvent(new CustomEvent('tavrel-drag-drop', {detail: " +
                       drag_event_detail(type, paths) + "}));";
    // Run without a completion callback; the script's result and any script error are not looked
    // at.
    webkit_web_view_evaluate_javascript(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void deliver_drop(WebKitWebView* view, std::vector<std::string> paths) {
  guarded("delivering dropped files", [&] {
    auto answer = drop_answer(std::move(paths));
    send_drag_event(view, "drop", answer.paths);
    if (answer.refusal) {
      GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
      show_notice(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, *answer.refusal);
    }
  });
}

std::vector<std::string> paths_from_uri_list(const char* const* uris) {
  std::vector<std::string> paths;
  for (; uris && *uris; ++uris) {
    // Returns null for a URI that is not a local file, which is skipped; `g_free` accepts that
    // null.
    gchar* path = g_filename_from_uri(*uris, nullptr, nullptr);
    if (path) paths.emplace_back(path);
    g_free(path);
  }
  return paths;
}

void deliver_file_drops(WebKitWebView* view) {
  auto* state = new DropState;
  // The state lives as long as the view and is deleted along with it, so the handlers' pointer
  // never outlives the view.
  g_object_set_data_full(G_OBJECT(view), "tavrel-drop-state", state,
                         [](gpointer p) { delete static_cast<DropState*>(p); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace tavrel::host
