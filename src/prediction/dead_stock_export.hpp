// The dead-stock candidate CSV for the marketplace: the front end sends the
// finished rows as text, the back end writes them as they are (only a text
// that a spreadsheet would run as a formula is made inert) under a new name
// with a fixed header and "tavrel_orrin" as the source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/errors.hpp"
#include "platform/json.hpp"

namespace tavrel {

struct DeadStockCandidateCsvRow {
  std::string medicine_code;
  std::string medicine_name;
  std::string standard;
  std::string unit;
  std::string last_used_on;
  std::string days_since_last_used;
  std::string monthly_average_quantity;
  std::string recent3_month_quantity;
  std::string predicted_next_use_on;
  std::string days_overdue;
  std::string current_stock_quantity;
  std::string stock_turnover_months;
  std::string estimated_surplus_quantity;
  std::string risk_level;
  std::string candidate_reason;
  std::string source;  // read, never written: the column is always "tavrel_orrin"

  bool operator==(const DeadStockCandidateCsvRow&) const = default;
};
template <>
Result<DeadStockCandidateCsvRow> read_json<DeadStockCandidateCsvRow>(const Json& j);

struct DeadStockCandidateCsvExportRequest {
  std::string output_dir;
  bool csv_with_bom = false;
  std::vector<DeadStockCandidateCsvRow> rows;

  bool operator==(const DeadStockCandidateCsvExportRequest&) const = default;
};
template <>
Result<DeadStockCandidateCsvExportRequest> read_json<DeadStockCandidateCsvExportRequest>(const Json& j);

struct DeadStockCandidateCsvExportResult {
  bool success = false;
  std::optional<std::string> output_csv_path;
  std::uint64_t exported_row_count = 0;

  bool operator==(const DeadStockCandidateCsvExportResult&) const = default;
};
void write_json(JsonWriter& w, const DeadStockCandidateCsvExportResult& r);

// The file's bytes: optional byte-order mark, header, one line per row.
std::string build_dead_stock_candidates_csv(const DeadStockCandidateCsvExportRequest& request);

// Command.
Result<DeadStockCandidateCsvExportResult> export_dead_stock_candidates_csv(
    DeadStockCandidateCsvExportRequest request);

}  // namespace tavrel
