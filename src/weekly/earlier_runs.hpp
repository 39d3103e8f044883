// What the weekly update takes of the saved runs: the drugs that earlier
// runs already asked to order. Each run file's share is kept in the store
// index (platform/store_index.hpp), so a week reads only the runs that are
// new since.
#pragma once

#include <filesystem>

#include "records/errors.hpp"
#include "weekly/weekly_assembly.hpp"
#include "weekly/weekly_store.hpp"

namespace tavrel {

// previous_drug_keys of every run that list_runs lists; fails as list_runs
// fails.
Result<DrugTextSet> earlier_order_candidates(const std::filesystem::path& runs_folder);

// latest_run of the folder, reading only the newest run's file: the time of
// every other run is the index's.
Result<std::optional<WeeklyCockpitRun>> latest_listed_run(const std::filesystem::path& runs_folder);

}  // namespace tavrel
