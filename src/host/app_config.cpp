/*
 * Parses the configuration JSON into an AppConfig. The identity fields come through ObjectReader;
 * the window, content security policy, access rules, icons and service entries are found by key
 * paths, and any failure is returned as the Result's error. builtin_app_config parses the text
 * compiled in, csp_text joins the parsed policy back into one header value, and is_app_uri
 * recognises the application's own addresses.
 */
#include "host/app_config.hpp"

#include "builtin_config.hpp"

namespace tavrel::host {

namespace {

Result<WindowConfig> read_window(const Json& j) {
  WindowConfig w;
  ObjectReader r(j, "window");
  r.required("label", w.label);
  r.required("url", w.url);
  r.required("title", w.title);
  r.required("width", w.width);
  r.required("height", w.height);
  r.required("minWidth", w.min_width);
  r.required("minHeight", w.min_height);
  r.defaulted("dragDropEnabled", w.drag_drop_enabled);
  return r.finish(std::move(w));
}

Result<std::vector<CspDirective>> read_csp(const Json& j) {
  if (!j.is_array()) return std::unexpected(invalid_type(j, "a list of policy directives"));
  std::vector<CspDirective> out;
  for (const auto& item : j) {
    // Each entry must be a two-element array: a directive name, then an array of source strings,
    // as in ["script-src", ["'self'"]]. An empty source list is accepted.
    if (!item.is_array() || item.size() != 2 || !item[0].is_string() || !item[1].is_array()) {
      return std::unexpected(invalid_type(item, "a [directive, sources] pair"));
    }
    CspDirective d{item[0].get<std::string>(), {}};
    for (const auto& source : item[1]) {
      if (!source.is_string()) return std::unexpected(invalid_type(source, "a policy source"));
      d.sources.push_back(source.get<std::string>());
    }
    out.push_back(std::move(d));
  }
  return out;
}

// Walks nested objects key by key. Returns null when any step is not an object or lacks the key,
// so a missing parent and a mistyped one look alike.
const Json* at_path(const Json& j, std::initializer_list<std::string_view> keys) {
  const Json* at = &j;
  for (auto key : keys) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

}  // namespace

Result<AppConfig> parse_app_config(std::string_view text) {
  auto doc = TRY(parse_json(text));
  AppConfig config;
  ObjectReader r(doc, "configuration");
  r.required("productName", config.product_name);
  r.required("version", config.version);
  r.required("identifier", config.identifier);
  TRY(r.finish(true));

  const Json* windows = at_path(doc, {"app", "windows"});
  // An empty list and a list of two windows both fail here.
  if (!windows || !windows->is_array() || windows->size() != 1) {
    return json_failure("the configuration must declare exactly one window");
  }
  auto window = TRY(read_window(windows->front()));
  config.window = std::move(window);

  const Json* csp = at_path(doc, {"app", "security", "csp"});
  if (!csp) return json_failure("missing field `csp`");
  auto directives = TRY(read_csp(*csp));
  config.csp = std::move(directives);

  const Json* rules = at_path(doc, {"accessRules"});
  if (!rules) return json_failure("missing field `accessRules`");
  auto access = TRY(read_access_rules(*rules));
  config.access_rules = std::move(access);

  if (const Json* icons = at_path(doc, {"bundle", "icon"})) {
    TRY(read_value(*icons, config.icons));
  }
  const Json* plugins = at_path(doc, {"plugins"});
  // Without a "plugins" key the services map is empty; a key that is present must hold an object.
  config.plugins = plugins ? *plugins : Json::object();
  if (!config.plugins.is_object()) return std::unexpected(invalid_type(config.plugins, "a map of services"));
  return config;
}

Result<AppConfig> builtin_app_config() { return parse_app_config(kBuiltinConfigJson); }

bool is_app_uri(const char* uri) noexcept {
  if (!uri) return false;
  std::string_view text(uri);
  return text.starts_with(kAppOrigin) && text.size() > kAppOrigin.size() && text[kAppOrigin.size()] == '/';
}

std::string csp_text(const AppConfig& config) {
  std::string out;
  for (const auto& directive : config.csp) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const auto& source : directive.sources) out += " " + source;
  }
  return out;
}

}  // namespace tavrel::host
