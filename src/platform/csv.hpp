// CSV records: one delimiter byte, double-quote quoting ("" inside a quoted
// field is one quote; text after a closing quote is kept), records of any
// number of fields, fields untrimmed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

using CsvRecord = std::vector<std::string>;

// Reads one record from one line (no line end inside).
CsvRecord parse_csv_line(std::string_view line, char delimiter = ',');

// Reads every record of a text; quoted fields may span lines. Records end at
// LF, CR LF or a lone CR; empty lines yield no record.
std::vector<CsvRecord> parse_csv_text(std::string_view text, char delimiter = ',');

// Writes one field for a comma-separated file: quoted when it holds the
// delimiter, a quote, CR or LF (quotes doubled inside).
void append_csv_field(std::string& out, std::string_view field, char delimiter = ',');
// Writes fields joined by the delimiter and ending in LF.
void append_csv_row(std::string& out, const std::vector<std::string>& fields, char delimiter = ',');

}  // namespace tavrel
