/*
 * Implements the native dialogs behind the host's dialog operations. File choosers go through
 * GtkFileChooserNative and message boxes through GtkMessageDialog. Each holds its Reply in a heap
 * record that the "response" handler answers, then frees along with the dialog. The file-scope
 * `open_dialog` admits one page dialog at a time: `begin_dialog` claims it, and each response
 * handler frees it through `end_dialog`. Host notices carry no reply and never take that slot.
 */
#include "host/dialogs.hpp"

#include "host/callback_guard.hpp"
#include "host/dialog_filters.hpp"
#include "host/path_answers.hpp"

namespace tavrel::host {

namespace {

// Returns `fallback` when `args` is not an object or the key is missing or not a string.
std::string text_arg(const Json& args, std::string_view key, std::string_view fallback = {}) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_string()) return it->get<std::string>();
  }
  return std::string(fallback);
}

// True only for a JSON `true`; a missing key, a non-boolean or a non-object `args` all give false.
bool flag_arg(const Json& args, std::string_view key) {
  if (!args.is_object()) return false;
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// The page's dialogs come one at a time. Until a dialog is on screen nothing
// keeps the user from clicking the window again, and every click would stack
// another dialog: a request while one is open opens nothing, is answered as
// if cancelled, and brings the open one to the front.
struct OpenDialog {
  bool open = false;
  // Only message dialogs set this; a native file chooser leaves it null, so a second request while
  // a chooser is open is only answered as cancelled.
  GtkWindow* window = nullptr;  // once known
};
OpenDialog open_dialog;

// False (the reply answered with `cancelled`) while another dialog is open.
bool begin_dialog(Reply& reply, std::string_view cancelled) {
  // `begin_dialog` and `end_dialog` must pair: every dialog that claims the slot frees it in its
  // response handler, or no later page dialog would ever open.
  if (!open_dialog.open) {
    open_dialog = OpenDialog{true, nullptr};
    return true;
  }
  if (open_dialog.window) gtk_window_present(open_dialog.window);
  // `cancelled` is the JSON the request would give if the user had cancelled it: "null" for
  // choosers and message boxes, "false" for a question.
  reply->succeed(std::string(cancelled));
  return false;
}

void end_dialog() { open_dialog = OpenDialog{}; }

// Each filter object becomes one named filter, with one case-blind pattern per string extension;
// entries that are not objects or strings are skipped, and a filter with no name gets an empty
// one.
void add_filters(GtkFileChooser* chooser, const Json& args) {
  if (!args.is_object()) return;
  auto filters = args.find("filters");
  if (filters == args.end() || !filters->is_array()) return;
  for (const auto& f : *filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_arg(f, "name").c_str());
    auto extensions = f.find("extensions");
    if (extensions != f.end() && extensions->is_array()) {
      for (const auto& e : *extensions) {
        if (e.is_string()) gtk_file_filter_add_pattern(filter, extension_pattern(e.get<std::string>()).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

struct ChooserCall {
  GtkFileChooserNative* dialog;
  Reply reply;
  bool multiple;
};

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  // The list and each filename are newly allocated by GTK, so both are freed here once copied.
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* n = names; n; n = n->next) paths.emplace_back(static_cast<const char*>(n->data));
  g_slist_free_full(names, g_free);
  return paths;
}

void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* call = static_cast<ChooserCall*>(data);
  bool answered = guarded("the file dialog's answer", [&] {
    // Any response but accept, including the dialog being closed, answers null.
    if (response != GTK_RESPONSE_ACCEPT) return call->reply->succeed("null");
    auto answer = chooser_answer(chosen_paths(GTK_FILE_CHOOSER(dialog)), call->multiple);
    if (answer) {
      call->reply->succeed(*answer);
    } else {
      call->reply->fail_text(answer.error());
    }
  });
  // A second, separate attempt answers a failure if building or sending the answer threw; should
  // the reply already be answered, the extra call is ignored.
  if (!answered) guarded("the file dialog's answer", [&] { call->reply->fail_text("ファイルの選択結果を受け取れませんでした。"); });
  // The slot is freed and the dialog released on every path. Deleting the record drops this owner
  // of the Reply, which answers a failure itself if nothing answered it.
  end_dialog();
  g_object_unref(call->dialog);
  delete call;
}

void run_chooser(GtkFileChooserNative* dialog, Reply reply, bool multiple) {
  auto* call = new ChooserCall{dialog, std::move(reply), multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), call);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

GtkMessageType message_type(const Json& args) {
  auto kind = text_arg(args, "kind", "info");
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

struct MessageCall {
  Reply reply;
  bool question;
};

void on_message_response(GtkDialog* dialog, int response, gpointer data) {
  auto* call = static_cast<MessageCall*>(data);
  // A null reply marks a host notice: nothing to answer and no slot to free.
  if (call->reply) {
    guarded("the message dialog's answer", [&] {
      // A plain message always answers null; a question answers true only for the Yes button, so
      // closing the window counts as no.
      call->reply->succeed(!call->question ? "null" : response == GTK_RESPONSE_YES ? "true" : "false");
    });
    end_dialog();
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  delete call;
}

void run_message(GtkWindow* parent, const Json& args, Reply reply, bool question) {
  // A notice the host shows of itself (no reply) never waits for another dialog.
  if (reply && !begin_dialog(reply, question ? "false" : "null")) return;
  // The message goes through "%s", so any percent signs in the page's text are shown as typed
  // rather than read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             message_type(args), GTK_BUTTONS_NONE, "%s",
                                             text_arg(args, "message").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), text_arg(args, "title", "TavrelOrrin").c_str());
  if (question) {
    // Yes is the default response, so pressing Enter answers true.
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "いいえ", GTK_RESPONSE_NO, "はい", GTK_RESPONSE_YES, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
  }
  // Recorded so that a request made while this box is up brings it to the front.
  if (reply) open_dialog.window = GTK_WINDOW(dialog);
  auto* call = new MessageCall{std::move(reply), question};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), call);
  gtk_widget_show(dialog);
}

}  // namespace

void show_open_dialog(GtkWindow* parent, const Json& args, Reply reply) {
  if (!begin_dialog(reply, "null")) return;
  const bool directory = flag_arg(args, "directory");
  const bool multiple = flag_arg(args, "multiple");
  auto title = text_arg(args, "title", directory ? "フォルダを選択" : "ファイルを選択");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      "選択", "キャンセル");
  // With `multiple`, `chooser_answer` answers a JSON array, even when one path is chosen.
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
  // Folder choosers take no file-type filters.
  if (!directory) add_filters(GTK_FILE_CHOOSER(dialog), args);
  run_chooser(dialog, std::move(reply), multiple);
}

void show_save_dialog(GtkWindow* parent, const Json& args, Reply reply) {
  if (!begin_dialog(reply, "null")) return;
  auto title = text_arg(args, "title", "保存先を選択");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "キャンセル");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  auto default_path = text_arg(args, "defaultPath");
  // For example "/home/u/list.cyo" opens in "/home/u" with "list.cyo" filled in; a relative
  // "list.cyo" only fills in the name, since its dirname "." is not an absolute folder.
  if (!default_path.empty()) {
    gchar* folder = g_path_get_dirname(default_path.c_str());
    gchar* name = g_path_get_basename(default_path.c_str());
    if (g_path_is_absolute(default_path.c_str())) gtk_file_chooser_set_current_folder(chooser, folder);
    gtk_file_chooser_set_current_name(chooser, name);
    g_free(folder);
    g_free(name);
  }
  add_filters(chooser, args);
  run_chooser(dialog, std::move(reply), false);
}

void show_message_dialog(GtkWindow* parent, const Json& args, Reply reply) {
  run_message(parent, args, std::move(reply), false);
}

void show_confirm_dialog(GtkWindow* parent, const Json& args, Reply reply) {
  run_message(parent, args, std::move(reply), true);
}

void show_notice(GtkWindow* parent, const std::string& message) {
  // Always shown as a warning box with one OK button; no reply, so it opens even while a page
  // dialog is up.
  run_message(parent, Json{{"message", message}, {"kind", "warning"}}, nullptr, false);
}

}  // namespace tavrel::host
