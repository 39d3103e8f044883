// What the pharmacist's approved corrections hand to a prediction: a
// safety-factor multiplier per drug code and a drug's seasonal demand for the
// ordering period. Both are empty when the request does not use them.
#pragma once

#include <map>
#include <string>

namespace tavrel {

using ApprovedMultipliers = std::map<std::string, double, std::less<>>;

struct ApprovedSeasonalDemand {
  std::string drug_code;
  std::string drug_name;
  std::string unit;
  double seasonal_demand_quantity = 0.0;  // prorated over the period

  bool operator==(const ApprovedSeasonalDemand&) const = default;
};

using ApprovedSeasonalDemands = std::map<std::string, ApprovedSeasonalDemand, std::less<>>;

}  // namespace tavrel
