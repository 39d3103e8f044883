// Conversion snapshots that earlier versions wrote after every adopted-drug
// export, in the folder conversion_snapshots. Nothing writes them any more;
// they can still be listed, opened and deleted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/errors.hpp"
#include "claims/adopted_drug_row.hpp"
#include "adopted_drugs/export_records.hpp"
#include "claims/dataset_storage.hpp"

namespace tavrel {

// Joined onto the app data folder to form the snapshot folder.
inline constexpr std::string_view kConversionSnapshotFolder = "conversion_snapshots";

// One stored export: its rows, its summary, warnings and errors, and whether quantities were
// included.
struct ConversionSnapshot {
  std::string id;
  std::string generated_at;
  std::optional<std::string> output_csv_file_name;
  std::optional<std::string> report_file_name;
  std::vector<AdoptedDrugRow> rows;
  ConversionSummary summary;
  std::vector<SafeWarning> warnings;
  // Typed as ErrorList<ShellErrorCodes>, unlike the vector<Error> in ConversionResult.
  ErrorList<ShellErrorCodes> errors;
  bool quantity_stats_included = false;
  std::string app_version;
};
// Lists the same keys, required and optional alike, as read_json in the .cpp file; a renamed key
// must change in both places.
template <class V>
void visit_json_fields(V& v, ConversionSnapshot& s) {
  v.required("id", s.id);
  v.required("generatedAt", s.generated_at);
  v.optional("outputCsvFileName", s.output_csv_file_name);
  v.optional("reportFileName", s.report_file_name);
  v.required("rows", s.rows);
  v.required("summary", s.summary);
  v.required("warnings", s.warnings);
  v.required("errors", s.errors);
  v.required("quantityStatsIncluded", s.quantity_stats_included);
  v.required("appVersion", s.app_version);
}

// The listing form of a snapshot: its counts come from the summary, its months from the rows.
struct ConversionSnapshotSummary {
  std::string id;
  std::string generated_at;
  std::optional<std::string> output_csv_file_name;
  std::optional<std::string> report_file_name;
  std::uint64_t processed_file_count = 0;
  std::uint64_t exported_drug_count = 0;
  std::uint64_t warning_count = 0;
  std::string judgement_period;
  std::string first_seen_month;
  std::string last_seen_month;
  std::string app_version;
};
void write_json(JsonWriter& w, const ConversionSnapshotSummary& s);
ConversionSnapshotSummary conversion_snapshot_summary(const ConversionSnapshot& snapshot);

// Refuses ids failing is_valid_record_id; otherwise the path is dir/<id>.json.
Result<std::filesystem::path> conversion_snapshot_path(const std::filesystem::path& dir, std::string_view id);
Result<ConversionSnapshot> read_conversion_snapshot_file(const std::filesystem::path& path);
// file_not_found when the file is absent.
Result<ConversionSnapshot> read_conversion_snapshot(const std::filesystem::path& dir, std::string_view id);
// Newest "generatedAt" first.
Result<std::vector<ConversionSnapshotSummary>> list_conversion_snapshots(const std::filesystem::path& dir);
// An absent file is a success.
Result<void> delete_conversion_snapshot(const std::filesystem::path& dir, std::string_view id);

// Commands.
Result<std::vector<ConversionSnapshotSummary>> get_conversion_snapshots();
// Each command looks in the conversion_snapshots folder under the app data folder.
Result<ConversionSnapshot> get_conversion_snapshot(std::string id);
Result<void> delete_conversion_snapshot_command(std::string id);

}  // namespace tavrel
