// CSV records: one delimiter byte, double-quote quoting ("" inside a quoted
// field is one quote; text after a closing quote is kept), records of any
// number of fields, fields untrimmed.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

using CsvRecord = std::vector<std::string>;

namespace csv_detail {
// Where a field lies: in the text read, or (a field with quotes, unescaped)
// in the reader's own buffer.
struct FieldSpan {
  std::size_t begin;
  std::size_t size;
  bool in_storage;
};
}  // namespace csv_detail

// Why a record could not be read: a quoted field that is never closed.
struct CsvError {
  std::size_t offset = 0;  // byte offset where the unclosed quote opened
  bool operator==(const CsvError&) const = default;
};

// One line read as exactly one record, the one rule for every line of a
// file that was split at LF beforehand: a CR is an ordinary byte of its
// field, an empty line holds no record (no field at all), and a quoted
// field left open is an error, so a line that lost its closing quote is
// never read one way here and another way there.
std::expected<CsvRecord, CsvError> parse_csv_line(std::string_view line, char delimiter = ',');

// The same fields as views: into the line where a field holds no quote,
// else into a buffer of this object. Views stay valid until the next read or
// until the line goes. Meant for hot loops over many lines: nothing is
// allocated once warm.
class CsvLineFields {
 public:
  std::expected<void, CsvError> read(std::string_view line, char delimiter = ',');
  std::span<const std::string_view> fields() const { return fields_; }
  std::size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  std::string_view operator[](std::size_t index) const { return fields_[index]; }
  // The field, or "" when the record is shorter.
  std::string_view at_or_empty(std::size_t index) const {
    return index < fields_.size() ? fields_[index] : std::string_view();
  }

 private:
  std::vector<csv_detail::FieldSpan> spans_;
  std::vector<std::string_view> fields_;
  std::string unquoted_;
};

// The leading fields of a line that holds no double quote (so no field is
// quoted), by the same rules as parse_csv_line: every field runs to the next
// delimiter. Fills at most out.size() fields and answers how many; 0 for an
// empty line. Reading such a line cannot fail.
inline std::size_t split_quote_free_csv_line(std::string_view line, std::span<std::string_view> out,
                                             char delimiter = ',') {
  if (line.empty()) return 0;
  const char* p = line.data();
  const char* const end = p + line.size();
  std::size_t count = 0;
  while (count < out.size()) {
    const char* start = p;
    while (p < end && *p != delimiter) ++p;
    out[count++] = std::string_view(start, static_cast<std::size_t>(p - start));
    if (p == end) break;
    ++p;
  }
  return count;
}

// Reads the records of a whole text one by one, strictly (quoted fields may
// span lines; an open quote at the end of the text fails). Records end at LF,
// CR LF or a lone CR; empty lines yield no record. The record buffer is
// reused so that long files do not allocate per field.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text, char delimiter = ',') : text_(text), delimiter_(delimiter) {}
  // True with the next record in `record`, false at the end of the text.
  std::expected<bool, CsvError> next(CsvRecord& record);
  // The same by parse_csv_text's rules, which never fail: a quoted field
  // left open runs to the end of the text and ends the last record.
  bool next_lenient(CsvRecord& record);
  // The same with the fields as views: into the text, or into this reader's
  // buffer for a field with quotes. They stay valid until the next call.
  bool next_lenient(std::vector<std::string_view>& fields);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  char delimiter_;
  std::vector<csv_detail::FieldSpan> spans_;
  std::string unquoted_;
};

// Reads every record of a text; quoted fields may span lines. Records end at
// LF, CR LF or a lone CR; empty lines yield no record. A long text is better
// walked with CsvReader::next_lenient, which holds one record at a time.
std::vector<CsvRecord> parse_csv_text(std::string_view text, char delimiter = ',');

// What an exported cell holds. A spreadsheet program runs a cell that starts
// with "=", "+", "-", "@", a tab or a CR as a formula, so text from outside
// (drug names, codes, shelf indexes, reasons) that starts so is written
// quoted behind an apostrophe, which the program shows as plain text. A
// number cell keeps a plain decimal ("-3", "0.5") as it is; anything else in
// it is written like text, so a column declared as numbers cannot carry a
// formula either.
enum class CsvCell : std::uint8_t { text, number };

// One column of an exported file: its header name and what its cells hold.
// Each export lists its columns once; the header and every row are written
// from that list.
struct CsvColumn {
  std::string_view name;
  CsvCell cell = CsvCell::text;
};

// Writes one field: quoted when it holds the delimiter, a quote, CR or LF
// (quotes doubled inside), and, where `cell` says a formula could start,
// quoted behind an apostrophe.
void append_csv_field(std::string& out, std::string_view field, CsvCell cell = CsvCell::text, char delimiter = ',');
// Writes fields joined by the delimiter and ending in LF, every one a text
// cell.
void append_csv_row(std::string& out, const std::vector<std::string>& fields, char delimiter = ',');
// Writes the columns' names as a header line ending in LF.
void append_csv_header(std::string& out, std::span<const CsvColumn> columns, char delimiter = ',');
// Writes one record ending in LF, each field in its column's kind (a field
// past the last column as text).
void append_csv_row(std::string& out, std::span<const CsvColumn> columns, std::span<const std::string_view> fields,
                    char delimiter = ',');
// The same for an export's fixed column list and a braced list of its row's
// values; a list of another length does not compile.
template <std::size_t N>
void append_csv_row(std::string& out, const std::array<CsvColumn, N>& columns, const std::string_view (&fields)[N],
                    char delimiter = ',') {
  append_csv_row(out, std::span<const CsvColumn>(columns), std::span<const std::string_view>(fields), delimiter);
}

}  // namespace tavrel
