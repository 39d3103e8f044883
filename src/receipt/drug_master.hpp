// The national claims-processing drug master: 9-digit claims drug code to
// name, unit and YJ codes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/errors.hpp"

namespace tavrel {

struct DrugMasterEntry {
  std::string drug_code;
  std::string drug_name;
  std::string unit_name;
  std::vector<std::string> yj_codes;  // distinct, sorted by byte order
};

using DrugMaster = std::map<std::string, DrugMasterEntry, std::less<>>;

// No path: no master and no failure. Otherwise the map, or a SafeError
// naming the master file.
std::expected<std::optional<DrugMaster>, SafeError> load_drug_master(const std::optional<std::string>& path);

}  // namespace tavrel
