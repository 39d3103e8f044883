// The national claims-processing drug master: 9-digit claims drug code to
// name, unit and YJ codes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/errors.hpp"

namespace tavrel {

struct DrugMasterEntry {
  std::string drug_code;
  std::string drug_name;
  std::string unit_name;
  std::vector<std::string> yj_codes;  // distinct, sorted by byte order
};

using DrugMaster = std::map<std::string, DrugMasterEntry, std::less<>>;

// The unit name of a master row's unit-code field: the trimmed field without
// its leading zeros read as a whole number (a leading "+" allowed); codes
// without a name and fields that do not read give "".
std::string_view drug_master_unit_name(std::string_view unit_field);

// No path: no master and no failure. The file is CSV, or a ZIP (extension
// "zip" in any case) whose first entry named "*.csv" is read. Otherwise the map, or an Error
// naming the master file.
Result<std::optional<DrugMaster>> load_drug_master(const std::optional<std::string>& path);

}  // namespace tavrel
