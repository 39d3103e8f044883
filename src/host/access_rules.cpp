/*
 * Decides whether an operation named "service:name" is granted. read_access_rules fills the map
 * from a JSON object of service names to lists of operation names, grants_operation looks names up
 * in it, and refusal_text words a refusal.
 */
#include "host/access_rules.hpp"

namespace tavrel::host {

bool AccessRules::grants_operation(std::string_view operation) const {
  // Splits at the first colon, so "dialog:open:x" looks up service "dialog" and name "open:x".
  // Text without a colon is never granted.
  auto colon = operation.find(':');
  if (colon == std::string_view::npos) return false;
  auto service = grants.find(operation.substr(0, colon));
  if (service == grants.end()) return false;
  return service->second.contains(operation.substr(colon + 1));
}

Result<AccessRules> read_access_rules(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "an access rule object"));
  auto grants = value.find("grants");
  if (grants == value.end() || !grants->is_object()) {
    return json_failure("missing field `grants`");
  }
  AccessRules rules;
  for (const auto& [service, operations] : grants->items()) {
    if (!operations.is_array()) return std::unexpected(invalid_type(operations, "a list of operations"));
    // An empty list still creates the service's entry, which then grants nothing. Repeated names
    // collapse in the set.
    auto& granted = rules.grants[service];
    for (const auto& op : operations) {
      if (!op.is_string()) return std::unexpected(invalid_type(op, "an operation name"));
      granted.insert(op.get<std::string>());
    }
  }
  return rules;
}

std::string refusal_text(std::string_view operation) {
  return "host operation `" + std::string(operation) + "` is not allowed by the access rules";
}

}  // namespace tavrel::host
