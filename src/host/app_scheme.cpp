/*
 * Serves the tavrel scheme from the embedded assets. register_app_scheme gives serve a heap copy
 * of the policy text, freed when WebKit drops the handler, and registers the scheme as secure and
 * CORS-enabled. serve answers GET requests, or requests with no method, for the application's own
 * URIs when the asset is found. Every other request is answered as not found, and found files go
 * out with their type, the policy, nosniff and no-store headers.
 */
#include "host/app_scheme.hpp"

#include <string_view>

#include "host/app_config.hpp"
#include "host/asset_table.hpp"
#include "host/callback_guard.hpp"

namespace tavrel::host {

namespace {

void finish_not_found(WebKitURISchemeRequest* request, const char* uri) {
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* policy = static_cast<const std::string*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Everything that can throw (decompression, copies) happens here, before
  // the request is answered; a failure answers "not found".
  std::optional<Asset> asset;
  std::string* bytes = nullptr;
  std::string mime;
  bool ready = guarded("serving a page file", [&] {
    // A null method is taken as GET.
    if (is_app_uri(uri) && (!method || std::string_view(method) == "GET")) {
      asset = find_asset(webkit_uri_scheme_request_get_path(request));
    }
    if (!asset) return;
    mime = asset->mime_type;
    // Moved to the heap so the GBytes can own it; its free function deletes the string once the
    // content is released.
    bytes = new std::string(std::move(asset->bytes));
  });
  // A throw inside the guard, a foreign address, another method and an unknown path all end here.
  if (!ready || !bytes) return finish_not_found(request, uri);
  GBytes* content = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(content);
  // The memory stream holds its own reference to the content, so dropping this one does not free
  // the bytes.
  g_bytes_unref(content);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The header map replaces the response's own, so it repeats the type.
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");

  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, std::string content_security_policy) {
  auto* policy = new std::string(std::move(content_security_policy));
  std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, policy,
                                         [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tavrel::host
