/*
 * Builds the preview shown before an import: the file is parsed, its columns are inferred and the
 * first rows are kept as a sample. preview_stock_csv then swaps in a saved mapping for the same
 * header signature when one exists. infer_stock_csv_columns reruns inference on headers and rows
 * that the caller supplies.
 */
#include "stock_import/preview.hpp"

#include <algorithm>

#include "records/app_data.hpp"
#include "stock_import/mapping.hpp"

namespace tavrel::stock_import {

namespace {

// Data rows kept in the preview; the full row count is still reported.
constexpr std::size_t kPreviewRows = 20;

}  // namespace

void write_json(JsonWriter& w, const StockCsvPreview& p) {
  w.begin_object();
  write_field(w, "fileName", p.file_name);
  write_field(w, "encoding", p.encoding);
  write_field(w, "delimiter", p.delimiter);
  write_field(w, "delimiterLabel", p.delimiter_label);
  write_field(w, "headerSignature", p.header_signature);
  write_field(w, "sourceFileHash", p.source_file_hash);
  write_field(w, "headers", p.headers);
  write_field(w, "rows", p.rows);
  write_field(w, "rowCount", p.row_count);
  write_field(w, "sampleRowCount", p.sample_row_count);
  write_field(w, "inference", p.inference);
  write_field(w, "warnings", p.warnings);
  w.end_object();
}

Result<StockCsvPreview> preview_stock_csv_file(const std::filesystem::path& path) {
  auto parsed = TRY(read_stock_csv(path));
  StockCsvPreview preview;
  // Inference runs over all rows before they are moved out below.
  preview.inference = infer_columns(parsed.headers, parsed.rows, parsed.header_signature);
  // A file with 3 rows gives a sample of 3; one with 50 rows gives 20.
  const std::size_t sample = std::min(parsed.rows.size(), kPreviewRows);
  preview.file_name = std::move(parsed.file_name);
  preview.encoding = std::move(parsed.encoding);
  // The delimiter is sent as a one-character string.
  preview.delimiter = std::string(1, parsed.delimiter);
  preview.delimiter_label = std::move(parsed.delimiter_label);
  preview.header_signature = std::move(parsed.header_signature);
  preview.source_file_hash = std::move(parsed.source_file_hash);
  preview.headers = std::move(parsed.headers);
  preview.rows.assign(std::make_move_iterator(parsed.rows.begin()),
                      std::make_move_iterator(parsed.rows.begin() + static_cast<std::ptrdiff_t>(sample)));
  preview.row_count = parsed.rows.size();
  preview.sample_row_count = sample;
  preview.warnings = std::move(parsed.warnings);
  return preview;
}

Result<StockCsvPreview> preview_stock_csv(std::string file_path) {
  auto preview = TRY(preview_stock_csv_file(file_path));
  // A failure to find the app data folder fails the whole preview.
  auto dir = TRY(app_data_dir());
  // A saved mapping for the same layout is proposed in place of the inferred
  // one; when the mappings cannot be read the inferred one simply stands.
  auto saved = find_mapping_by_signature(dir / kStockMappingFolder, preview.header_signature);
  // The lookup must succeed and also find a mapping; a read error or no match leaves the inference
  // as it was.
  if (saved && *saved) {
    const auto& mapping = **saved;
    // Only the mapping is replaced; the inferred warnings stay, and one more warning names the
    // saved mapping.
    preview.inference.mapping = mapping.column_mapping;
    preview.inference.warnings.push_back(SafeWarning{
        WarningCode::saved_conversion_data_merged,
        "保存済みカラム対応「" + mapping.display_name + "」を候補として読み込みました。", std::nullopt, std::nullopt,
        std::nullopt});
  }
  return preview;
}

Result<StockColumnInference> infer_stock_csv_columns(std::vector<std::string> headers,
                                                     std::vector<std::map<std::string, std::string>> sample_rows,
                                                     std::string header_signature) {
  // Sample rows are the caller's; nothing here limits their number.
  return infer_columns(headers, sample_rows, std::move(header_signature));
}

}  // namespace tavrel::stock_import
