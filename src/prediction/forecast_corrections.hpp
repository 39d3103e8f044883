// The approved forecast corrections: one safety-factor multiplier per drug,
// approved by the pharmacist from a proposal of the forecast review, kept in
// forecast_corrections.json beside the prediction snapshots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "records/errors.hpp"
#include "platform/store_lock.hpp"
#include "records/approved_corrections.hpp"
#include "records/inventory_errors.hpp"
#include "platform/json.hpp"

namespace tavrel::forecast_review {

struct ForecastCorrection {
  std::string drug_code;
  double safety_factor_multiplier = 1.0;
  std::string approved_at;
  std::uint64_t evidence_period_count = 0;

  bool operator==(const ForecastCorrection&) const = default;
};
template <class V>
void visit_json_fields(V& v, ForecastCorrection& c) {
  v.required("drugCode", c.drug_code);
  v.required("safetyFactorMultiplier", c.safety_factor_multiplier);
  v.required("approvedAt", c.approved_at);
  v.required("evidencePeriodCount", c.evidence_period_count);
}

// The file in the folder inventory_predictions; nothing is created.
Result<std::filesystem::path> forecast_corrections_path();

// The stored records in file order; a missing file holds none. Every failure
// (read, parse) is the store's one error.
Result<std::vector<ForecastCorrection>> read_corrections(const std::filesystem::path& path);
// Writes the list whole, in the order given, through a temporary file whose
// name does not end in ".json" (every ".json" of the folder is a snapshot).
Result<void> write_corrections(const std::filesystem::path& path,
                                        const std::vector<ForecastCorrection>& corrections);
// Deletes the file; a missing file is success.
Result<void> clear_corrections(const std::filesystem::path& path);
// Held around a read, change and rewrite of the file.
Result<StoreLock> lock_corrections(const std::filesystem::path& path);

// Drug code to multiplier, the later record winning; empty without reading
// anything when the request does not use the corrections.
Result<ApprovedMultipliers> approved_correction_multipliers(bool use_approved_corrections,
                                                                   const std::filesystem::path& path);

// Command.
Result<void> clear_forecast_corrections_command();

}  // namespace tavrel::forecast_review
