// The commands that work on saved weekly runs: the newest run, decisions,
// the CSV of approved orders, deleting a run, and the reset of the stored
// business data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/errors.hpp"
#include "weekly/weekly_records.hpp"
#include "weekly/weekly_store.hpp"

namespace tavrel {

// Applies the decisions to the stored run and rewrites it; answers the run
// as written.
Result<WeeklyCockpitRun> update_decisions(const std::filesystem::path& folder,
                                                     const WeeklyCockpitDecisionUpdateRequest& request);

// The orders of the approved rows, in row order.
std::vector<OrderRecommendationRow> approved_order_rows(const WeeklyCockpitRun& run);

// Commands.
Result<std::optional<WeeklyCockpitRun>> get_latest_weekly_cockpit();
Result<WeeklyCockpitRun> update_weekly_cockpit_decisions(WeeklyCockpitDecisionUpdateRequest request);
Result<void> delete_weekly_cockpit_run(std::string id);
Result<WeeklyCockpitCsvExportResult> export_weekly_cockpit_csv(WeeklyCockpitCsvExportRequest request);
Result<std::uint64_t> reset_business_diagnosis_data();

}  // namespace tavrel
