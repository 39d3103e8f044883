// Reading a current-stock file of any layout: the path check, the whole-file
// decode, delimiter sniffing, the CSV records as rows keyed by header, and the
// header signature that identifies a layout across files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "records/errors.hpp"

namespace tavrel::stock_import {

// One data row: header name to cell text (trimmed). Two columns with the same
// header share one key; the later column's cell wins.
using StockRow = std::map<std::string, std::string>;

struct ParsedStockCsv {
  std::string file_name;
  std::string encoding;
  char delimiter = ',';
  std::string delimiter_label;
  std::string header_signature;
  std::string source_file_hash;
  std::vector<std::string> headers;
  std::vector<StockRow> rows;
  std::vector<SafeWarning> warnings;
};

// The only entry point: checks, reads, decodes, sniffs and parses the file.
Result<ParsedStockCsv> read_stock_csv(const std::filesystem::path& path);

// The file must exist and end in .csv, .tsv or .txt (any ASCII case).
Result<void> validate_stock_csv_path(const std::filesystem::path& path);

struct SniffedDelimiter {
  char delimiter;
  std::string_view label;
};
SniffedDelimiter sniff_delimiter(std::string_view text);
// first field count + 100 × lines sharing it, over the lines holding the byte.
std::uint64_t delimiter_score(char candidate, const std::vector<std::string_view>& lines);
std::string_view delimiter_label(char delimiter);

struct ParsedRecords {
  std::vector<std::string> headers;
  std::vector<StockRow> rows;
  std::vector<SafeWarning> warnings;
};
// Header record first, then the data rows; records that are blank in every
// cell are dropped.
ParsedRecords parse_csv_text(std::string_view text, char delimiter, std::string_view file_name);

std::string normalize_header(std::string_view header);
std::string header_signature(const std::vector<std::string>& headers);

std::string hex_digest(std::string_view bytes);
// The 32-byte SHA-256 digest.
std::string sha256(std::string_view bytes);

}  // namespace tavrel::stock_import
