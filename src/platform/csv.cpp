#include "platform/csv.hpp"

namespace tavrel {

namespace {

enum class Outcome { end, record, open_quote };

// The next field slot of a record being refilled: reuses the strings left
// from the previous record so that their buffers are kept.
std::string& next_field(CsvRecord& record, std::size_t& count) {
  if (count < record.size()) {
    record[count].clear();
  } else {
    record.emplace_back();
  }
  return record[count++];
}

// Reads one record starting at `pos`; with `stop_at_line_end`, line ends
// before the record are skipped and the record stops after its line end.
// A double quote opens a quoted field only at the start of a field; "" in a
// quoted field is one quote; text after the closing quote is kept.
Outcome read_record(std::string_view text, std::size_t& pos, char delimiter, bool stop_at_line_end,
                    CsvRecord& record, std::size_t& open_quote_at) {
  const std::size_t n = text.size();
  if (stop_at_line_end) {
    while (pos < n && (text[pos] == '\n' || text[pos] == '\r')) ++pos;
  }
  std::size_t count = 0;
  if (pos >= n) {
    record.clear();
    return Outcome::end;
  }
  std::string* field = &next_field(record, count);
  bool at_field_start = true;
  Outcome outcome = Outcome::record;
  while (pos < n) {
    const char c = text[pos];
    if (c == '"' && at_field_start) {
      // Quoted part: runs to the closing quote.
      at_field_start = false;
      open_quote_at = pos;
      ++pos;
      bool closed = false;
      while (pos < n) {
        std::size_t quote = text.find('"', pos);
        if (quote == std::string_view::npos) {
          field->append(text.substr(pos));
          pos = n;
          break;
        }
        field->append(text.substr(pos, quote - pos));
        if (quote + 1 < n && text[quote + 1] == '"') {
          *field += '"';
          pos = quote + 2;
        } else {
          pos = quote + 1;
          closed = true;
          break;
        }
      }
      if (!closed) outcome = Outcome::open_quote;
      continue;
    }
    if (c == delimiter) {
      field = &next_field(record, count);
      at_field_start = true;
      ++pos;
      continue;
    }
    if (stop_at_line_end && (c == '\n' || c == '\r')) {
      ++pos;
      if (c == '\r' && pos < n && text[pos] == '\n') ++pos;
      break;
    }
    // Unquoted run up to the next byte that matters.
    std::size_t stop = pos + 1;
    while (stop < n) {
      const char d = text[stop];
      if (d == delimiter || (stop_at_line_end && (d == '\n' || d == '\r'))) break;
      ++stop;
    }
    field->append(text.substr(pos, stop - pos));
    at_field_start = false;
    pos = stop;
  }
  record.resize(count);
  return outcome;
}

}  // namespace

CsvRecord parse_csv_line(std::string_view line, char delimiter) {
  CsvRecord record;
  std::size_t pos = 0;
  std::size_t open_quote_at = 0;
  if (line.empty()) return CsvRecord{std::string()};
  read_record(line, pos, delimiter, false, record, open_quote_at);
  return record;
}

std::expected<CsvRecord, CsvError> read_csv_line(std::string_view line, char delimiter) {
  CsvRecord record;
  std::size_t pos = 0;
  std::size_t open_quote_at = 0;
  if (read_record(line, pos, delimiter, true, record, open_quote_at) == Outcome::open_quote) {
    return std::unexpected(CsvError{open_quote_at});
  }
  return record;
}

std::expected<bool, CsvError> CsvReader::next(CsvRecord& record) {
  std::size_t open_quote_at = 0;
  switch (read_record(text_, pos_, delimiter_, true, record, open_quote_at)) {
    case Outcome::end:
      return false;
    case Outcome::open_quote:
      return std::unexpected(CsvError{open_quote_at});
    case Outcome::record:
      break;
  }
  return true;
}

std::vector<CsvRecord> parse_csv_text(std::string_view text, char delimiter) {
  std::vector<CsvRecord> records;
  std::size_t pos = 0;
  std::size_t open_quote_at = 0;
  CsvRecord record;
  while (read_record(text, pos, delimiter, true, record, open_quote_at) != Outcome::end) {
    records.push_back(record);
  }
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
