#include "host/bridge.hpp"

#include "commands/dispatcher.hpp"
#include "host/app_config.hpp"
#include "host/callback_guard.hpp"
#include "host/dialogs.hpp"
#include "host/reply.hpp"
#include "host/updater_operations.hpp"
#include "platform/json_arguments.hpp"

#include <memory>
#include <string>

namespace tavrel::host {

namespace {

struct FreeText {
  void operator()(gchar* text) const { g_free(text); }
};
using Text = std::unique_ptr<gchar, FreeText>;

// A text property of the message: null when it is missing or no text, and
// "absent" set when it is missing (undefined or null).
Text text_property(JSCValue* message, const char* name, bool* absent = nullptr) {
  JSCValue* property = jsc_value_object_get_property(message, name);
  Text text(jsc_value_is_string(property) ? jsc_value_to_string(property) : nullptr);
  if (absent) *absent = jsc_value_is_undefined(property) || jsc_value_is_null(property);
  g_object_unref(property);
  return text;
}

// The arguments come as one JSON text: a page hands a string over whole,
// where an object would be converted value by value (seconds for the
// millions of numbers of an order-list PDF). No arguments read as null. Text
// too large or nested too deep answers its refusal as it stands.
Result<Json> message_args(JSCValue* message) {
  bool absent = false;
  Text text = text_property(message, "args", &absent);
  if (absent) return Json();
  if (!text) return json_failure("the bridge message's arguments are not JSON text");
  auto args = parse_command_arguments(text.get());
  if (!args && command_arguments_refused(args.error())) return args;
  if (!args) return json_failure("the bridge message's arguments are not valid JSON: " + args.error().message);
  return args;
}

// The host's own services, on the UI thread. Each operation is one branch.
void run_host_operation(BridgeServices& services, const std::string& operation, const Json& args, Reply reply) {
  if (!services.access_rules->grants_operation(operation)) {
    reply->fail_text(refusal_text(operation));
    return;
  }
  if (operation == "dialog:open") return show_open_dialog(services.window, args, std::move(reply));
  if (operation == "dialog:save") return show_save_dialog(services.window, args, std::move(reply));
  if (operation == "dialog:message") return show_message_dialog(services.window, args, std::move(reply));
  if (operation == "dialog:confirm") return show_confirm_dialog(services.window, args, std::move(reply));
  if (operation == "process:restart") {
    reply->succeed("null");
    services.restart();
    return;
  }
  if (operation == "process:exit") {
    int status = 0;
    if (args.is_object() && args.contains("code") && args["code"].is_number_integer()) status = args["code"].get<int>();
    reply->succeed("null");
    services.exit(status);
    return;
  }
  if (operation.starts_with("updater:")) {
    return run_updater_operation(services.updater, services.view, operation, args, std::move(reply));
  }
  reply->fail_text("host operation `" + operation + "` is not known");
}

// The command waits its turn on the worker; only its name and arguments go
// there, the reply stays on this thread.
void queue_command(BridgeServices& services, std::string name, Json args, Reply reply) {
  if (!services.commands) {
    reply->fail_text("this window runs no commands");
    return;
  }
  services.commands->submit(
      [run = services.run_command, name = std::move(name), args = std::move(args)]() mutable {
        return run(name, std::move(args));
      },
      [reply = std::move(reply)](CommandAnswer answer) {
        if (answer.ok) {
          reply->succeed(answer.json);
        } else {
          reply->fail(answer.json);
        }
      });
}

void handle_message(BridgeServices& services, JSCValue* value, const Reply& reply) {
  if (!is_app_uri(webkit_web_view_get_uri(services.view))) {
    reply->fail_text("the bridge answers only the application's own pages");
    return;
  }
  if (!jsc_value_is_object(value) || jsc_value_is_array(value)) {
    reply->fail_text("the bridge message is not an object");
    return;
  }
  const Text command = text_property(value, "command");
  const Text host = command ? nullptr : text_property(value, "host");
  if (!command && !host) {
    reply->fail_text("the bridge message names neither a command nor a host operation");
    return;
  }
  auto args = message_args(value);
  if (!args) {
    reply->fail_text(args.error().message);
    return;
  }
  if (command) {
    queue_command(services, command.get(), std::move(*args), reply);
  } else {
    run_host_operation(services, host.get(), *args, reply);
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw_reply, gpointer data) {
  auto& services = *static_cast<BridgeServices*>(data);
  Reply reply;
  const bool handled = guarded("the bridge", [&] {
    reply = std::make_shared<PendingReply>(raw_reply, jsc_value_get_context(value));
    handle_message(services, value, reply);
  });
  if (!handled && reply) {
    guarded("the bridge", [&] { reply->fail_text("ホストで予期しないエラーが発生しました。"); });
  } else if (!handled) {
    webkit_script_message_reply_return_error_message(raw_reply, "ホストで予期しないエラーが発生しました。");
  }
  return TRUE;
}

}  // namespace

CommandAnswer run_app_command(const std::string& name, Json args) {
  return dispatch_command(name, CommandPayload::of(std::move(args)));
}

void install_bridge(WebKitUserContentManager* manager, BridgeServices* services) {
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + kBridgeHandlerName).c_str(),
                   G_CALLBACK(on_message), services);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandlerName, nullptr);
}

void post_to_main_loop(std::function<void()> deliver) {
  // The default context is the one gtk_main iterates: the idle source runs
  // on the UI thread whichever thread adds it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer task) -> gboolean {
        guarded("a command's answer", [task] { (*static_cast<std::function<void()>*>(task))(); });
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(deliver)), [](gpointer task) { delete static_cast<std::function<void()>*>(task); });
}

}  // namespace tavrel::host
