#include "platform/csv.hpp"

namespace tavrel {

namespace {

// Reads one record starting at `pos`; stops after the record's line end.
// Returns false when only line ends were left.
bool read_record(std::string_view text, std::size_t& pos, char delimiter, bool stop_at_line_end,
                 CsvRecord& record) {
  record.clear();
  // Skip empty lines between records.
  while (stop_at_line_end && pos < text.size() && (text[pos] == '\n' || text[pos] == '\r')) ++pos;
  if (pos >= text.size()) return false;
  std::string field;
  bool quoted = false;
  bool at_field_start = true;
  while (pos < text.size()) {
    const char c = text[pos];
    if (quoted) {
      if (c == '"') {
        if (pos + 1 < text.size() && text[pos + 1] == '"') {
          field += '"';
          pos += 2;
        } else {
          quoted = false;
          ++pos;
        }
      } else {
        field += c;
        ++pos;
      }
      continue;
    }
    if (c == '"' && at_field_start) {
      quoted = true;
      at_field_start = false;
      ++pos;
      continue;
    }
    if (c == delimiter) {
      record.push_back(std::move(field));
      field.clear();
      at_field_start = true;
      ++pos;
      continue;
    }
    if (stop_at_line_end && (c == '\n' || c == '\r')) {
      ++pos;
      if (c == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
      break;
    }
    field += c;
    at_field_start = false;
    ++pos;
  }
  record.push_back(std::move(field));
  return true;
}

}  // namespace

CsvRecord parse_csv_line(std::string_view line, char delimiter) {
  CsvRecord record;
  std::size_t pos = 0;
  if (line.empty()) return CsvRecord{std::string()};
  read_record(line, pos, delimiter, false, record);
  return record;
}

std::vector<CsvRecord> parse_csv_text(std::string_view text, char delimiter) {
  std::vector<CsvRecord> records;
  std::size_t pos = 0;
  CsvRecord record;
  while (read_record(text, pos, delimiter, true, record)) records.push_back(record);
  return records;
}

void append_csv_field(std::string& out, std::string_view field, char delimiter) {
  if (field.find_first_of(std::string{delimiter, '"', '\r', '\n'}) == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_csv_row(std::string& out, const std::vector<std::string>& fields, char delimiter) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += delimiter;
    append_csv_field(out, fields[i], delimiter);
  }
  out += '\n';
}

}  // namespace tavrel
