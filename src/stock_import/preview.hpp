// What the pre-import screen shows of a stock file before it is imported, and
// column inference on headers and rows that the caller supplies.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "records/errors.hpp"
#include "stock_import/column_inference.hpp"
#include "stock_import/csv_sniffer.hpp"

namespace tavrel::stock_import {

struct StockCsvPreview {
  std::string file_name;
  std::string encoding;
  std::string delimiter;
  std::string delimiter_label;
  std::string header_signature;
  std::string source_file_hash;
  std::vector<std::string> headers;
  std::vector<StockRow> rows;
  std::uint64_t row_count = 0;
  std::uint64_t sample_row_count = 0;
  StockColumnInference inference;
  std::vector<SafeWarning> warnings;
};
void write_json(JsonWriter& w, const StockCsvPreview& p);

// The preview without the saved-mapping lookup.
Result<StockCsvPreview> preview_stock_csv_file(const std::filesystem::path& path);

// Commands.
Result<StockCsvPreview> preview_stock_csv(std::string file_path);
Result<StockColumnInference> infer_stock_csv_columns(std::vector<std::string> headers,
                                                     std::vector<std::map<std::string, std::string>> sample_rows,
                                                     std::string header_signature);

}  // namespace tavrel::stock_import
