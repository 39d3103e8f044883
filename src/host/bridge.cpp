#include "host/bridge.hpp"

#include "app/dispatcher.hpp"
#include "host/app_config.hpp"
#include "host/dialogs.hpp"
#include "host/reply.hpp"
#include "host/updater_operations.hpp"

namespace tavrel::host {

namespace {

Json args_of(const Json& message) {
  auto it = message.find("args");
  return it == message.end() ? Json() : *it;
}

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

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw_reply, gpointer data) {
  auto& services = *static_cast<BridgeServices*>(data);
  auto reply = std::make_shared<PendingReply>(raw_reply, jsc_value_get_context(value));
  if (!is_app_uri(webkit_web_view_get_uri(services.view))) {
    reply->fail_text("the bridge answers only the application's own pages");
    return TRUE;
  }
  gchar* text = jsc_value_to_json(value, 0);
  auto message = parse_json(text ? text : "");
  g_free(text);
  if (!message || !message->is_object()) {
    reply->fail_text("the bridge message is not an object");
    return TRUE;
  }
  if (auto command = message->find("command"); command != message->end() && command->is_string()) {
    CommandAnswer answer = dispatch_command(command->get<std::string>(), CommandPayload::of(args_of(*message)));
    if (answer.ok) {
      reply->succeed(answer.json);
    } else {
      reply->fail(answer.json);
    }
    return TRUE;
  }
  if (auto host = message->find("host"); host != message->end() && host->is_string()) {
    run_host_operation(services, host->get<std::string>(), args_of(*message), std::move(reply));
    return TRUE;
  }
  reply->fail_text("the bridge message names neither a command nor a host operation");
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager, BridgeServices* services) {
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + kBridgeHandlerName).c_str(),
                   G_CALLBACK(on_message), services);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandlerName, nullptr);
}

}  // namespace tavrel::host
