#include "host/web_view.hpp"

#include "host/app_scheme.hpp"
#include "host/file_drop.hpp"

namespace tavrel::host {

namespace {

// The web view shows the embedded application and nothing else. Nothing in
// these two callbacks can throw: they only ask WebKit and compare text.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Nothing is ever downloaded into the window.
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

WebKitWebView* create_app_web_view(const AppConfig& config, BridgeServices* bridge) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  register_app_scheme(context, csp_text(config));
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(content, bridge);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras",
#ifdef NDEBUG
      FALSE,
#else
      TRUE,
#endif
      "javascript-can-open-windows-automatically", FALSE, "allow-file-access-from-file-urls", FALSE,
      "allow-universal-access-from-file-urls", FALSE, "enable-back-forward-navigation-gestures", FALSE,
      "enable-html5-local-storage", FALSE, "enable-html5-database", FALSE, "enable-page-cache", FALSE,
      // Forms and tables need no GPU compositing, and setting it up (a GL
      // context, shaders compiled on a software renderer where there is no
      // GPU) delays the first screen by a third of a second.
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
      // The page shows the user a fixed Japanese text for a host failure it
      // cannot word itself and writes the original to its console; this is
      // where that original reaches the program's log.
      "enable-write-console-messages-to-stdout", TRUE, nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_window), nullptr);
  if (config.window.drag_drop_enabled) deliver_file_drops(view);
  return view;
}

}  // namespace tavrel::host
