// Stored stock imports: one pretty JSON file per snapshot in the folder
// stock_snapshots of the application data folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/errors.hpp"
#include "stock_import/normalizer.hpp"

namespace tavrel::stock_import {

inline constexpr std::string_view kStockSnapshotFolder = "stock_snapshots";
inline constexpr std::string_view kStockSnapshotIdPrefix = "stock_snapshot_";

struct StockSnapshot {
  std::string stock_snapshot_id;
  std::string imported_at;
  std::optional<std::string> stock_as_of_date;
  std::string source_file_basename;
  std::string source_file_hash;
  std::uint64_t row_count = 0;
  std::uint64_t valid_row_count = 0;
  std::uint64_t warning_count = 0;
  std::optional<std::string> mapping_id;
  std::string app_version;
  std::vector<StockItem> items;
  std::vector<SafeWarning> warnings;

  bool operator==(const StockSnapshot&) const = default;
};
void write_json(JsonWriter& w, const StockSnapshot& s);
}  // namespace tavrel::stock_import

namespace tavrel {
template <>
Result<stock_import::StockSnapshot> read_json<stock_import::StockSnapshot>(const Json& j);
}  // namespace tavrel

namespace tavrel::stock_import {

struct StockSnapshotSummary {
  std::string stock_snapshot_id;
  std::string imported_at;
  std::optional<std::string> stock_as_of_date;
  std::string source_file_basename;
  std::uint64_t row_count = 0;
  std::uint64_t valid_row_count = 0;
  std::uint64_t warning_count = 0;
  std::optional<std::string> mapping_id;
  std::string app_version;

  bool operator==(const StockSnapshotSummary&) const = default;
};
void write_json(JsonWriter& w, const StockSnapshotSummary& s);

Result<std::filesystem::path> snapshot_path(const std::filesystem::path& folder, std::string_view id);
std::string new_snapshot_id();
StockSnapshotSummary snapshot_summary(const StockSnapshot& snapshot);
Result<StockSnapshot> read_snapshot_file(const std::filesystem::path& path);
Result<StockSnapshot> read_stock_snapshot(const std::filesystem::path& folder, std::string_view id);
// Creates the file new; when a snapshot already holds the id, the id moves on
// by one millisecond. Answers the snapshot as written (with its final id).
Result<StockSnapshot> save_stock_snapshot(const std::filesystem::path& folder, StockSnapshot snapshot);
// Every readable snapshot, newest importedAt first; unreadable files are left out.
Result<std::vector<StockSnapshotSummary>> list_stock_snapshots(const std::filesystem::path& folder);
Result<void> delete_stock_snapshot(const std::filesystem::path& folder, std::string_view id);

// Beside the commands, for the other areas.
Result<std::filesystem::path> stock_snapshot_dir();
// Deletes the file of every listed snapshot; answers how many were removed
// (0 when the folder does not exist).
Result<std::uint64_t> clear_all_stock_snapshots(const std::filesystem::path& folder);
// The snapshot with the greatest importedAt (the later in the listing among
// equals), none when there is no readable snapshot.
Result<std::optional<StockSnapshot>> read_newest_stock_snapshot(const std::filesystem::path& folder);

// Commands.
Result<std::vector<StockSnapshotSummary>> get_stock_snapshots();
Result<StockSnapshot> get_stock_snapshot(std::string id);
Result<void> delete_stock_snapshot_command(std::string id);

}  // namespace tavrel::stock_import
