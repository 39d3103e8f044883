// The built-in application configuration: identity, the one window, the
// content security policy, the access rules, the icons and the service
// entries. It is compiled into the executable and read once at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/access_rules.hpp"
#include "platform/json.hpp"

namespace tavrel::host {

// The scheme the window loads the embedded front end from, and its one host.
inline constexpr std::string_view kAppScheme = "tavrel";
inline constexpr std::string_view kAppOrigin = "tavrel://app";

// True for addresses of the application's own pages, "tavrel://app/...": the only
// addresses the window may show and the only pages the bridge answers.
bool is_app_uri(const char* uri) noexcept;

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool drag_drop_enabled = true;
};

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window;
  std::vector<CspDirective> csp;
  AccessRules access_rules;
  std::vector<std::string> icons;
  // Service name to its settings; the setup hook reads "updater".
  Json plugins;
};

// Reads a configuration document; the built-in one is checked by the tests.
Result<AppConfig> parse_app_config(std::string_view text);

// The configuration compiled into this executable.
Result<AppConfig> builtin_app_config();

// The policy as one header value: directives in order, "; " between them.
std::string csp_text(const AppConfig& config);

}  // namespace tavrel::host
