#include "platform/csv.hpp"

#include <bit>


#include "platform/error.hpp"
#include "platform/simd_kernels.hpp"

namespace tavrel {

namespace {

enum class Outcome { end, record, open_quote };

using csv_detail::FieldSpan;

// Scans one record starting at `pos` into field spans; with
// `stop_at_line_end`, line ends before the record are skipped and the record
// stops after its line end (LF, CR LF or a lone CR). A double quote opens a
// quoted part only at the start of a field; "" inside it is one quote; text
// after the closing quote belongs to the field; a quote elsewhere is an
// ordinary character.
Outcome scan_record(std::string_view text, std::size_t& pos, char delimiter, bool stop_at_line_end,
                    std::vector<FieldSpan>& spans, std::string& storage, std::size_t& open_quote_at) {
  const std::size_t n = text.size();
  spans.clear();
  storage.clear();
  if (stop_at_line_end) {
    while (pos < n && (text[pos] == '\n' || text[pos] == '\r')) ++pos;
  }
  if (pos >= n) return Outcome::end;
  auto is_stop = [&](char c) { return c == delimiter || (stop_at_line_end && (c == '\n' || c == '\r')); };
  Outcome outcome = Outcome::record;
  for (;;) {
    // One field starts at pos.
    if (pos < n && text[pos] == '"') {
      FieldSpan span{storage.size(), 0, true};
      open_quote_at = pos;
      ++pos;
      bool closed = false;
      while (pos < n) {
        const std::size_t quote = text.find('"', pos);
        if (quote == std::string_view::npos) {
          storage.append(text.substr(pos));
          pos = n;
          break;
        }
        storage.append(text.substr(pos, quote - pos));
        if (quote + 1 < n && text[quote + 1] == '"') {
          storage += '"';
          pos = quote + 2;
        } else {
          pos = quote + 1;
          closed = true;
          break;
        }
      }
      if (!closed) outcome = Outcome::open_quote;
      const std::size_t rest = pos;
      while (pos < n && !is_stop(text[pos])) ++pos;
      storage.append(text.substr(rest, pos - rest));
      span.size = storage.size() - span.begin;
      spans.push_back(span);
    } else {
      const std::size_t begin = pos;
      while (pos < n && !is_stop(text[pos])) ++pos;
      spans.push_back(FieldSpan{begin, pos - begin, false});
    }
    if (pos >= n) break;
    if (text[pos] == delimiter) {
      ++pos;
      if (pos >= n) {
        spans.push_back(FieldSpan{pos, 0, false});  // a trailing delimiter ends with an empty field
        break;
      }
      continue;
    }
    // A line end closes the record.
    const char c = text[pos++];
    if (c == '\r' && pos < n && text[pos] == '\n') ++pos;
    break;
  }
  return outcome;
}

std::string_view field_view(std::string_view text, const std::string& storage, const FieldSpan& span) {
  return span.in_storage ? std::string_view(storage).substr(span.begin, span.size)
                         : text.substr(span.begin, span.size);
}

// Copies the fields into a record, reusing its strings' buffers.
void fill_record(std::string_view text, const std::string& storage, const std::vector<FieldSpan>& spans,
                 CsvRecord& record) {
  record.resize(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) record[i].assign(field_view(text, storage, spans[i]));
}

}  // namespace

std::expected<CsvRecord, CsvError> parse_csv_line(std::string_view line, char delimiter) {
  CsvLineFields fields;
  TRY(fields.read(line, delimiter));
  return CsvRecord(fields.fields().begin(), fields.fields().end());
}

std::expected<void, CsvError> CsvLineFields::read(std::string_view line, char delimiter) {
  if (line.empty()) {
    fields_.clear();
    return {};
  }
  // Most lines hold no double quote: every delimiter splits them, in one
  // pass that starts over by the full rules at the first quote.
  if (kernels::split_unquoted(line, delimiter, fields_)) return {};
  std::size_t pos = 0;
  std::size_t open_quote_at = 0;
  const Outcome outcome = scan_record(line, pos, delimiter, false, spans_, unquoted_, open_quote_at);
  fields_.clear();
  for (const auto& span : spans_) fields_.push_back(field_view(line, unquoted_, span));
  if (outcome == Outcome::open_quote) return std::unexpected(CsvError{open_quote_at});
  return {};
}

std::expected<bool, CsvError> CsvReader::next(CsvRecord& record) {
  std::size_t open_quote_at = 0;
  switch (scan_record(text_, pos_, delimiter_, true, spans_, unquoted_, open_quote_at)) {
    case Outcome::end:
      record.clear();
      return false;
    case Outcome::open_quote:
      return std::unexpected(CsvError{open_quote_at});
    case Outcome::record:
      break;
  }
  fill_record(text_, unquoted_, spans_, record);
  return true;
}

bool CsvReader::next_lenient(CsvRecord& record) {
  std::size_t open_quote_at = 0;
  if (scan_record(text_, pos_, delimiter_, true, spans_, unquoted_, open_quote_at) == Outcome::end) {
    record.clear();
    return false;
  }
  fill_record(text_, unquoted_, spans_, record);
  return true;
}

bool CsvReader::next_lenient(std::vector<std::string_view>& fields) {
  std::size_t open_quote_at = 0;
  fields.clear();
  if (scan_record(text_, pos_, delimiter_, true, spans_, unquoted_, open_quote_at) == Outcome::end) return false;
  for (const auto& span : spans_) fields.push_back(field_view(text_, unquoted_, span));
  return true;
}

std::vector<CsvRecord> parse_csv_text(std::string_view text, char delimiter) {
  std::vector<CsvRecord> records;
  CsvReader reader(text, delimiter);
  for (;;) {
    if (!reader.next_lenient(records.emplace_back())) {
      records.pop_back();
      return records;
    }
  }
}

namespace {

bool may_start_formula(std::string_view field) {
  if (field.empty()) return false;
  switch (field.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

// "-"? digits ("." digits)?: how the exports write numbers, and what a
// spreadsheet program reads as a number, never as a formula.
bool is_plain_decimal(std::string_view field) {
  std::size_t i = field.starts_with('-') ? 1 : 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9') ++i;
    return i > from;
  };
  if (!digits()) return false;
  if (i < field.size() && field[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  return i == field.size();
}

}  // namespace

void append_csv_field(std::string& out, std::string_view field, CsvCell cell, char delimiter) {
  const bool neutralise = may_start_formula(field) && !(cell == CsvCell::number && is_plain_decimal(field));
  const char needs_quotes[] = {delimiter, '"', '\r', '\n'};
  if (!neutralise && field.find_first_of(std::string_view(needs_quotes, sizeof needs_quotes)) == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  if (neutralise) out += '\'';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_csv_row(std::string& out, const std::vector<std::string>& fields, char delimiter) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += delimiter;
    append_csv_field(out, fields[i], CsvCell::text, delimiter);
  }
  out += '\n';
}

void append_csv_header(std::string& out, std::span<const CsvColumn> columns, char delimiter) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) out += delimiter;
    append_csv_field(out, columns[i].name, CsvCell::text, delimiter);
  }
  out += '\n';
}

void append_csv_row(std::string& out, std::span<const CsvColumn> columns, std::span<const std::string_view> fields,
                    char delimiter) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += delimiter;
    append_csv_field(out, fields[i], i < columns.size() ? columns[i].cell : CsvCell::text, delimiter);
  }
  out += '\n';
}

}  // namespace tavrel
