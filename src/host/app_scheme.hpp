// The window's own URI scheme: tavrel://app/PATH serves the embedded front
// end, decompressed on request, with its exact MIME type and the content
// security policy as a response header. Nothing else is reachable through it.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace tavrel::host {

void register_app_scheme(WebKitWebContext* context, std::string content_security_policy);

}  // namespace tavrel::host
