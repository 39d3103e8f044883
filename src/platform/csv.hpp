// CSV records: one delimiter byte, double-quote quoting ("" inside a quoted
// field is one quote; text after a closing quote is kept), records of any
// number of fields, fields untrimmed.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

using CsvRecord = std::vector<std::string>;

// Reads one record from one line (no line end inside). Lenient: a quoted
// field left open runs to the end of the line.
CsvRecord parse_csv_line(std::string_view line, char delimiter = ',');
// The same into `record`, reusing its strings' buffers (for loops over many
// lines).
void parse_csv_line(std::string_view line, CsvRecord& record, char delimiter = ',');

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

// Reads the first record of one line strictly. CR, like LF, ends a record;
// leading line ends are skipped, so an empty line (or one holding only CRs)
// gives an empty record, without any field. A quoted field left open fails.
std::expected<CsvRecord, CsvError> read_csv_line(std::string_view line, char delimiter = ',');

// The fields of one line's first record (the same rules as read_csv_line),
// as views: into the line where a field holds no quote, else into a buffer of
// this object. Views stay valid until the next read or until the line goes.
// Meant for hot loops over many lines: nothing is allocated once warm.
class CsvLineFields {
 public:
  std::expected<void, CsvError> read(std::string_view line, char delimiter = ',');
  // The fields of one line by parse_csv_line's lenient rules instead: a CR
  // is an ordinary byte, a quoted field left open runs to the end of the
  // line, and an empty line is one empty field.
  void read_lenient(std::string_view line, char delimiter = ',');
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

// Splits the first record of a line that holds no double quote (so no field
// is quoted), by the same rules as read_csv_line: line ends before the record
// are skipped, a CR or LF ends it, every field runs to the next delimiter.
// Fills at most out.size() fields and answers how many; 0 when the line holds
// no record. Reading such a line cannot fail.
inline std::size_t split_quote_free_csv_line(std::string_view line, std::span<std::string_view> out,
                                             char delimiter = ',') {
  const char* p = line.data();
  const char* const end = p + line.size();
  while (p < end && (*p == '\r' || *p == '\n')) ++p;
  if (p == end) return 0;
  std::size_t count = 0;
  while (count < out.size()) {
    const char* start = p;
    while (p < end && *p != delimiter && *p != '\r' && *p != '\n') ++p;
    out[count++] = std::string_view(start, static_cast<std::size_t>(p - start));
    if (p == end || *p != delimiter) break;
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

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  char delimiter_;
  std::vector<csv_detail::FieldSpan> spans_;
  std::string unquoted_;
};

// Reads every record of a text; quoted fields may span lines. Records end at
// LF, CR LF or a lone CR; empty lines yield no record.
std::vector<CsvRecord> parse_csv_text(std::string_view text, char delimiter = ',');

// Writes one field for a comma-separated file: quoted when it holds the
// delimiter, a quote, CR or LF (quotes doubled inside).
void append_csv_field(std::string& out, std::string_view field, char delimiter = ',');
// Writes fields joined by the delimiter and ending in LF.
void append_csv_row(std::string& out, const std::vector<std::string>& fields, char delimiter = ',');

}  // namespace tavrel
