/*
 * Turns an import request into a stored stock snapshot. The file is parsed by read_stock_csv, its
 * rows are normalised with the requested column mapping, and the result is saved to the snapshot
 * folder. The command wrapper finds the app data folder, runs the import and then marks the
 * mapping it named as used. Requests and results cross the JSON boundary through read_json and
 * write_json.
 */
#include "stock_import/import_pipeline.hpp"

#include "records/app_data.hpp"
#include "platform/clock.hpp"
#include "stock_import/csv_sniffer.hpp"
#include "stock_import/mapping.hpp"
#include "stock_import/normalizer.hpp"

namespace tavrel::stock_import {

}  // namespace tavrel::stock_import

namespace tavrel {
template <>
Result<stock_import::StockSnapshotImportRequest> read_json<stock_import::StockSnapshotImportRequest>(const Json& j) {
  using namespace stock_import;
  ObjectReader r(j, "StockSnapshotImportRequest");
  StockSnapshotImportRequest q;
  // filePath and columnMapping must be present; a missing date or mapping id is left empty.
  r.required("filePath", q.file_path);
  r.optional("stockAsOfDate", q.stock_as_of_date);
  r.optional("mappingId", q.mapping_id);
  r.required("columnMapping", q.column_mapping);
  return r.finish(std::move(q));
}
}  // namespace tavrel

namespace tavrel::stock_import {

void write_json(JsonWriter& w, const StockSnapshotImportResult& r) {
  w.begin_object();
  write_field(w, "success", r.success);
  write_field(w, "snapshot", r.snapshot);
  write_field(w, "summary", r.summary);
  w.end_object();
}

Result<StockSnapshotImportResult> import_stock_snapshot_from_csv(
    const std::filesystem::path& snapshot_folder, StockSnapshotImportRequest request, std::string_view app_version) {
  auto parsed = TRY(read_stock_csv(request.file_path));
  // Fails here, before anything is stored, when a required field has no column in the mapping.
  auto normalized = TRY(normalize_stock_rows(parsed.rows, request.column_mapping));

  StockSnapshot snapshot;
  // File-level warnings come first, then the row and merge warnings, and warning_count is taken
  // after both are joined.
  snapshot.warnings = std::move(parsed.warnings);
  for (auto& w : normalized.warnings) snapshot.warnings.push_back(std::move(w));
  snapshot.stock_snapshot_id = new_snapshot_id();
  snapshot.imported_at = now_rfc3339();
  snapshot.stock_as_of_date = std::move(request.stock_as_of_date);
  snapshot.source_file_basename = std::move(parsed.file_name);
  snapshot.source_file_hash = std::move(parsed.source_file_hash);
  // row_count counts every parsed row and valid_row_count the rows kept before duplicates were
  // merged, so the items can be fewer than either.
  snapshot.row_count = parsed.rows.size();
  snapshot.valid_row_count = normalized.valid_row_count;
  snapshot.warning_count = snapshot.warnings.size();
  snapshot.mapping_id = std::move(request.mapping_id);
  snapshot.app_version = std::string(app_version);
  snapshot.items = std::move(normalized.items);

  auto saved = TRY(save_stock_snapshot(snapshot_folder, std::move(snapshot)));
  StockSnapshotImportResult result;
  // The summary is built from the snapshot as it was saved.
  result.summary = snapshot_summary(saved);
  result.snapshot = std::move(saved);
  return result;
}

Result<StockSnapshotImportResult> import_stock_snapshot_command(StockSnapshotImportRequest request) {
  auto dir = TRY(app_data_dir());
  // Copied here because request is moved into the import on the next line.
  const std::optional<std::string> mapping_id = request.mapping_id;
  auto imported = TRY(import_stock_snapshot_from_csv(dir / kStockSnapshotFolder, std::move(request), kAppVersion));
  // Marking the mapping as used is a courtesy: its failure never undoes or
  // fails an import whose snapshot is already stored. The folder looked up
  // above is used again rather than asking a second time.
  if (mapping_id) (void)touch_mapping(dir / kStockMappingFolder, *mapping_id);
  return imported;
}

}  // namespace tavrel::stock_import
