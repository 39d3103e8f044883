// The prediction snapshot store: one pretty JSON file per successful
// prediction in the folder inventory_predictions, named by its id. The folder
// also holds the two approved-correction files, which are not snapshots.
//
// Every operation takes the folder first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/app_data.hpp"
#include "records/errors.hpp"
#include "records/inventory_errors.hpp"
#include "prediction/prediction_records.hpp"
#include "prediction/snapshot_records.hpp"
#include "claims/stored_event.hpp"
#include "platform/clock.hpp"

namespace tavrel {

inline constexpr std::string_view kPredictionSnapshotIdPrefix = "inventory_prediction_";

// True for a non-empty id of ASCII letters, digits, "_" and "-" only.
bool is_valid_prediction_snapshot_id(std::string_view id);

// The file of an id; the id is checked before anything else happens.
Result<std::filesystem::path> prediction_snapshot_path(const std::filesystem::path& folder, std::string_view id);

// The folder's snapshot files by name (correction files left out); none
// when there is no folder.
Result<std::vector<std::filesystem::path>> prediction_snapshot_files(const std::filesystem::path& folder);
// One file of that list as the listings read it: a file whose stored id
// names another file gives that file's snapshot. Without events, the
// processed events are checked as strictly but not kept.
Result<InventoryPredictionSnapshot> read_listed_prediction_snapshot(const std::filesystem::path& folder,
                                                                             const std::filesystem::path& path,
                                                                             bool with_events);
// Drops what the store index keeps of snapshot files no longer there.
void prune_snapshot_index(const std::filesystem::path& folder);
// The listings' order: newest generatedAt first, ties as they came.
void sort_newest_first(std::vector<InventoryPredictionSnapshot>& snapshots);

// Reads a whole snapshot file with the strict reader of stored records.
Result<InventoryPredictionSnapshot> read_snapshot_file(const std::filesystem::path& path);
// The stored, pretty form of a snapshot.
Result<std::string> serialize_snapshot(const InventoryPredictionSnapshot& snapshot);

Result<InventoryPredictionSnapshot> read_prediction_snapshot(const std::filesystem::path& folder,
                                                                      std::string_view id);

// Stores a run under a new id made of the current UTC time (with "_1" to
// "_99" behind it when taken). The file is created exclusively and never
// left half-written. The events are taken over: pass them moved when the
// caller is done with them, as a year of events is large.
Result<InventoryPredictionSnapshot> save_prediction_snapshot(
    const std::filesystem::path& folder, const InventoryPredictionRequest& request,
    const InventoryPredictionResponse& response, std::vector<StoredInventoryEvent> processed_events,
    std::string_view app_version);
// A run's snapshot with its events written straight from the run's processed
// events: the same file. The answer holds no event list (its count and flag
// are set).
Result<InventoryPredictionSnapshot> save_prediction_snapshot_of_run(
    const std::filesystem::path& folder, const InventoryPredictionRequest& request,
    const InventoryPredictionResponse& response, const ProcessedEvents& processed_events,
    std::string_view app_version);
// The same with the clock reading that makes the id given.
Result<InventoryPredictionSnapshot> save_prediction_snapshot_at(
    const std::filesystem::path& folder, const InventoryPredictionRequest& request,
    const InventoryPredictionResponse& response, std::vector<StoredInventoryEvent> processed_events,
    std::string_view app_version, SystemTime now);
Result<InventoryPredictionSnapshot> save_prediction_snapshot_of_run_at(
    const std::filesystem::path& folder, const InventoryPredictionRequest& request,
    const InventoryPredictionResponse& response, const ProcessedEvents& processed_events,
    std::string_view app_version, SystemTime now);

// Every snapshot of the folder as a listing entry, newest generatedAt first;
// the correction files are passed over, and one unreadable snapshot fails the
// whole listing. A missing folder lists nothing.
Result<std::vector<InventoryPredictionSnapshotSummary>> list_prediction_snapshots(
    const std::filesystem::path& folder);

// Every snapshot of the folder in full, in the listing's order (newest
// generatedAt first), each file parsed once. A snapshot is taken under the id
// it stores, as a reader by id would find it; a missing folder gives none.
Result<std::vector<InventoryPredictionSnapshot>> read_all_prediction_snapshots(
    const std::filesystem::path& folder);
// Deleting a missing snapshot succeeds.
Result<void> delete_prediction_snapshot(const std::filesystem::path& folder, std::string_view id);

// Deletes every ".json" file of the folder, the correction files included,
// and answers how many; 0 when the folder does not exist.
Result<std::uint64_t> clear_prediction_snapshots(const std::filesystem::path& folder);

// Records the last path components of the exported files in a snapshot (a
// path not given clears its name) and rewrites the file through a temporary
// file and a rename.
Result<InventoryPredictionSnapshot> update_snapshot_output_files(
    const std::filesystem::path& folder, std::string_view id, const std::optional<std::filesystem::path>& csv_path,
    const std::optional<std::filesystem::path>& report_path);

// The processed events of the given snapshots, one snapshot after another,
// unmerged; a snapshot without events cannot be reused.
Result<std::vector<StoredInventoryEvent>> read_reusable_prediction_events(
    const std::filesystem::path& folder, std::span<const std::string> ids);

}  // namespace tavrel
