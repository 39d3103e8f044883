// A stock file imported end to end into a new stock snapshot.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "records/errors.hpp"
#include "stock_import/column_inference.hpp"
#include "stock_import/snapshot.hpp"

namespace tavrel::stock_import {

struct StockSnapshotImportRequest {
  std::string file_path;
  std::optional<std::string> stock_as_of_date;
  std::optional<std::string> mapping_id;
  StockColumnMapping column_mapping;
};
}  // namespace tavrel::stock_import

namespace tavrel {
template <>
Result<stock_import::StockSnapshotImportRequest> read_json<stock_import::StockSnapshotImportRequest>(const Json& j);
}  // namespace tavrel

namespace tavrel::stock_import {

struct StockSnapshotImportResult {
  bool success = true;
  StockSnapshot snapshot;
  StockSnapshotSummary summary;
};
void write_json(JsonWriter& w, const StockSnapshotImportResult& r);

// Reads, normalises and stores; touches no saved mapping.
Result<StockSnapshotImportResult> import_stock_snapshot_from_csv(
    const std::filesystem::path& snapshot_folder, StockSnapshotImportRequest request, std::string_view app_version);

// Command: the import, then the named mapping marked as used.
Result<StockSnapshotImportResult> import_stock_snapshot_command(StockSnapshotImportRequest request);

}  // namespace tavrel::stock_import
