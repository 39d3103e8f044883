/*
 * Carries one WebKit script-message reply to its single answer. The constructor takes a reference
 * on the reply and on the script context, and the destructor releases both. Each of `succeed`,
 * `fail` and `fail_text` funnels into `answer`, which wraps the JSON in the {"ok","value"}
 * envelope and returns it to the page. It answers at most once.
 */
#include "host/reply.hpp"

#include "host/callback_guard.hpp"
#include "platform/json.hpp"

namespace tavrel::host {

PendingReply::PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

PendingReply::~PendingReply() {
  // Runs only when nothing answered yet, and is guarded because an exception must not leave a
  // destructor.
  if (!answered_) guarded("an unanswered call", [this] { fail_text("the host ended the call without an answer"); });
  webkit_script_message_reply_unref(reply_);
  g_object_unref(context_);
}

void PendingReply::succeed(std::string_view json) { answer(true, json); }
void PendingReply::fail(std::string_view json) { answer(false, json); }
void PendingReply::fail_text(std::string_view text) { answer(false, json_text(text)); }

void PendingReply::answer(bool ok, std::string_view json) {
  // Later answers are ignored, so a caller may answer a failure after a success without a second
  // reply reaching the page.
  if (answered_) return;
  // Built before the call counts as answered: should this throw, the
  // destructor still answers.
  std::string envelope = std::string(ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"value\":");
  envelope.append(json).append("}");
  answered_ = true;
  JSCValue* value = jsc_value_new_from_json(context_, envelope.c_str());
  // Null means the text was not valid JSON, for example a malformed `json` argument; the page gets
  // an error instead, and the call still counts as answered.
  if (!value) {
    webkit_script_message_reply_return_error_message(reply_, "the host could not encode its answer");
    return;
  }
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
}

std::string json_text(std::string_view text) {
  JsonWriter w;
  w.string(text);
  return w.take();
}

}  // namespace tavrel::host
