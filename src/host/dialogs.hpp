// The native dialog service: open and save file choosers, a message box and
// a yes/no question. Each answers its reply when the user closes it.
#pragma once

#include <gtk/gtk.h>

#include "host/reply.hpp"
#include "platform/json.hpp"

namespace tavrel::host {

// {"title", "multiple", "directory", "filters": [{"name", "extensions"}]}:
// answers one path, a list of paths (multiple), or null when cancelled.
void show_open_dialog(GtkWindow* parent, const Json& args, Reply reply);

// {"title", "defaultPath", "filters"}: answers the chosen path or null.
void show_save_dialog(GtkWindow* parent, const Json& args, Reply reply);

// {"message", "title", "kind"}: answers null once dismissed.
void show_message_dialog(GtkWindow* parent, const Json& args, Reply reply);

// {"message", "title", "kind"}: answers true for yes, false otherwise.
void show_confirm_dialog(GtkWindow* parent, const Json& args, Reply reply);

// A warning the host itself tells the user; nobody waits for its answer.
void show_notice(GtkWindow* parent, const std::string& message);

}  // namespace tavrel::host
