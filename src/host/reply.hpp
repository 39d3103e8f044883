// One answer owed to the page: every message of the bridge is answered
// exactly once, on the UI thread, with {"ok": bool, "value": JSON}. A reply
// that is dropped unanswered answers the failure itself. It holds the page's
// script context, so it is made, answered and released on the UI thread only.
#pragma once

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

namespace tavrel::host {

class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~PendingReply();
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // `json` is the compact JSON text of the result or of the error value.
  void succeed(std::string_view json);
  void fail(std::string_view json);
  // Fails with a JSON string of the text.
  void fail_text(std::string_view text);

 private:
  void answer(bool ok, std::string_view json);

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

using Reply = std::shared_ptr<PendingReply>;

// The JSON string literal of a text.
std::string json_text(std::string_view text);

}  // namespace tavrel::host
