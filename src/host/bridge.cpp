#include "host/bridge.hpp"

#include "app/dispatcher.hpp"
#include "host/app_config.hpp"
#include "host/callback_guard.hpp"
#include "host/dialogs.hpp"
#include "host/reply.hpp"
#include "host/updater_operations.hpp"
#include "platform/json_arguments.hpp"

namespace tavrel::host {

namespace {

Json take_args(Json& message) {
  auto it = message.find("args");
  return it == message.end() ? Json() : std::move(*it);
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
  gchar* text = jsc_value_to_json(value, 0);
  auto message = parse_command_arguments(text ? text : "");
  g_free(text);
  if (!message || !message->is_object()) {
    reply->fail_text("the bridge message is not an object");
    return;
  }
  if (auto command = message->find("command"); command != message->end() && command->is_string()) {
    queue_command(services, command->get<std::string>(), take_args(*message), reply);
    return;
  }
  if (auto host = message->find("host"); host != message->end() && host->is_string()) {
    run_host_operation(services, host->get<std::string>(), take_args(*message), reply);
    return;
  }
  reply->fail_text("the bridge message names neither a command nor a host operation");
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
