/*
 * Turns a request of preformatted text rows into a CSV file in a chosen folder and reports where
 * the file went. The two read_json specializations fill the request and its rows from JSON.
 * build_dead_stock_candidates_csv lays out the bytes against the fixed column table.
 * export_dead_stock_candidates_csv checks the folder, names the file from the current minute and
 * writes it. write_json sends back the success flag, the path and the row count.
 */
#include "prediction/dead_stock_export.hpp"

#include <array>
#include <filesystem>

#include "platform/export_paths.hpp"
#include "platform/clock.hpp"
#include "platform/csv.hpp"
#include "platform/files.hpp"
#include "platform/text_decoding.hpp"

namespace tavrel {

namespace fs = std::filesystem;

// All sixteen keys go through required, and the Result is whatever the reader's finish makes of
// the filled row. source is read here, but build_dead_stock_candidates_csv never uses it.
template <>
Result<DeadStockCandidateCsvRow> read_json<DeadStockCandidateCsvRow>(const Json& j) {
  ObjectReader r(j, "DeadStockCandidateCsvRow");
  DeadStockCandidateCsvRow row;
  r.required("medicineCode", row.medicine_code);
  r.required("medicineName", row.medicine_name);
  r.required("standard", row.standard);
  r.required("unit", row.unit);
  r.required("lastUsedOn", row.last_used_on);
  r.required("daysSinceLastUsed", row.days_since_last_used);
  r.required("monthlyAverageQuantity", row.monthly_average_quantity);
  r.required("recent3MonthQuantity", row.recent3_month_quantity);
  r.required("predictedNextUseOn", row.predicted_next_use_on);
  r.required("daysOverdue", row.days_overdue);
  r.required("currentStockQuantity", row.current_stock_quantity);
  r.required("stockTurnoverMonths", row.stock_turnover_months);
  r.required("estimatedSurplusQuantity", row.estimated_surplus_quantity);
  r.required("riskLevel", row.risk_level);
  r.required("candidateReason", row.candidate_reason);
  r.required("source", row.source);
  return r.finish(std::move(row));
}

// The rows arrive already formatted as text. Nothing here checks or reorders them, so the file
// keeps the order the page sent.
template <>
Result<DeadStockCandidateCsvExportRequest> read_json<DeadStockCandidateCsvExportRequest>(const Json& j) {
  ObjectReader r(j, "DeadStockCandidateCsvExportRequest");
  DeadStockCandidateCsvExportRequest q;
  r.required("outputDir", q.output_dir);
  r.required("csvWithBom", q.csv_with_bom);
  r.required("rows", q.rows);
  return r.finish(std::move(q));
}

// The keys mirror the request's camelCase style. output_csv_path is an optional string and goes
// through write_field like the other two fields.
void write_json(JsonWriter& w, const DeadStockCandidateCsvExportResult& r) {
  w.begin_object();
  write_field(w, "success", r.success);
  write_field(w, "outputCsvPath", r.output_csv_path);
  write_field(w, "exportedRowCount", r.exported_row_count);
  w.end_object();
}

namespace {

// The page sends every value as text; the counts and quantities it formats
// are number columns, so a value there that is not a plain number is written
// as neutral text all the same.
constexpr std::array<CsvColumn, 16> kColumns{{
    {"medicine_code", CsvCell::text},
    {"medicine_name", CsvCell::text},
    {"standard", CsvCell::text},
    {"unit", CsvCell::text},
    {"last_used_on", CsvCell::text},
    {"days_since_last_used", CsvCell::number},
    {"monthly_average_quantity", CsvCell::number},
    {"recent_3_month_quantity", CsvCell::number},
    {"predicted_next_use_on", CsvCell::text},
    {"days_overdue", CsvCell::number},
    {"current_stock_quantity", CsvCell::number},
    {"stock_turnover_months", CsvCell::number},
    {"estimated_surplus_quantity", CsvCell::number},
    {"risk_level", CsvCell::text},
    {"candidate_reason", CsvCell::text},
    {"source", CsvCell::text},
}};

}  // namespace

// The header comes from kColumns, and each row adds one line whose sixteen cells are passed in
// kColumns order. Adding or moving a column therefore means changing the table and the cell list
// below in step. An empty rows list gives the header alone.
std::string build_dead_stock_candidates_csv(const DeadStockCandidateCsvExportRequest& request) {
  std::string out;
  // The mark is added only when the request asks for it, and it always comes before the header.
  if (request.csv_with_bom) out += "\xEF\xBB\xBF";
  append_csv_header(out, kColumns);
  for (const auto& row : request.rows) {
    // The last cell is a fixed literal rather than row.source, so whatever the page sends as
    // source never reaches the file.
    append_csv_row(out, kColumns,
                   {row.medicine_code, row.medicine_name, row.standard, row.unit, row.last_used_on,
                    row.days_since_last_used, row.monthly_average_quantity, row.recent3_month_quantity,
                    row.predicted_next_use_on, row.days_overdue, row.current_stock_quantity,
                    row.stock_turnover_months, row.estimated_surplus_quantity, row.risk_level,
                    row.candidate_reason, "tavrel_orrin"});
  }
  return out;
}

// The request is taken by value and only read. The whole CSV is built in memory before anything
// touches the disk.
Result<DeadStockCandidateCsvExportResult> export_dead_stock_candidates_csv(
    DeadStockCandidateCsvExportRequest request) {
  const fs::path folder(request.output_dir);
  std::error_code ec;
  // Passing ec keeps is_directory from throwing. A path that cannot be checked is therefore
  // treated like a missing folder and ends in output_write_failed.
  if (!fs::is_directory(folder, ec)) {
    return fail(ErrorCode::output_write_failed, "出力先フォルダが見つかりません。");
  }
  // A failed write removes the partial file rather than leave a truncated
  // list for upload.
  const auto path = TRY(write_unique_export_file(folder, "tavrel_dead_stock_candidates", "csv",
                                                 format_local_minute_stamp(now_utc()),
                                                 build_dead_stock_candidates_csv(request),
                                                 "デッドストック候補CSVを書き込めませんでした。"));
  // success is set only on this path. Every failure leaves through fail or TRY before a result
  // exists.
  DeadStockCandidateCsvExportResult result;
  result.success = true;
  // The reported path is the lossy text decoding of the native path of the file actually written,
  // so it may differ from the name's raw bytes.
  result.output_csv_path = decode_utf8_lossy(path.native()).text;
  // The count is the request's row count. It matches the data lines written, because
  // build_dead_stock_candidates_csv emits exactly one line per row.
  result.exported_row_count = request.rows.size();
  return result;
}

}  // namespace tavrel
