// Which operations of the host's own services (dialogs, process, updater)
// the page may call. The application's commands need no rule: the window may
// call every row of the command table.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/json.hpp"

namespace tavrel::host {

struct AccessRules {
  // Service name to its granted operation names.
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> grants;

  // `operation` is "service:name", e.g. "dialog:open".
  bool grants_operation(std::string_view operation) const;
};

Result<AccessRules> read_access_rules(const Json& value);

// The host's refusal text for an operation outside the rules.
std::string refusal_text(std::string_view operation);

}  // namespace tavrel::host
