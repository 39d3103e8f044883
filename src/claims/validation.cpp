/*
 * Builds a report for each picked claims file and sums the reports into one response. Each file is
 * read, split into lines, and the first CSV field of every line is counted as its record type;
 * problems become warnings or an error on that file's report, never a failure.
 * validate_receipt_files runs this for each path in order, then gathers every file's warnings and
 * errors into the response and counts processable, blocked and warned files and the total lines.
 */
#include "claims/validation.hpp"

#include <set>

#include "platform/csv.hpp"
#include "platform/text.hpp"
#include "platform/paths.hpp"
#include "claims/parser.hpp"

namespace tavrel {

void write_json(JsonWriter& w, const ReceiptFileValidation& v) {
  w.begin_object();
  write_field(w, "fileName", v.file_name);
  write_field(w, "encoding", v.encoding);
  write_field(w, "lineCount", v.line_count);
  write_field(w, "processable", v.processable);
  write_field(w, "warningCount", v.warning_count);
  write_field(w, "errorCount", v.error_count);
  write_field(w, "recordTypeCounts", v.record_type_counts);
  write_field(w, "warnings", v.warnings);
  write_field(w, "errors", v.errors);
  w.end_object();
}

void write_json(JsonWriter& w, const ValidationResponse& v) {
  w.begin_object();
  write_field(w, "sourceKind", v.source_kind);
  write_field(w, "totalFiles", v.total_files);
  write_field(w, "processableFiles", v.processable_files);
  write_field(w, "warningFiles", v.warning_files);
  write_field(w, "blockedFiles", v.blocked_files);
  write_field(w, "totalLineCount", v.total_line_count);
  write_field(w, "files", v.files);
  write_field(w, "warnings", v.warnings);
  write_field(w, "errors", v.errors);
  w.end_object();
}

ReceiptFileValidation validate_receipt_path(const std::string& path) {
  ReceiptFileValidation report;
  report.file_name = basename(path);
  auto claims = read_claims_file(path);
  // A file that cannot be read keeps processable false, no encoding and a line count of 0, so it
  // is counted as blocked.
  if (!claims) {
    report.errors.push_back(std::move(claims.error()));
    report.error_count = 1;
    return report;
  }
  report.encoding = claims->encoding_label;
  const std::vector<std::string_view> lines = claims_lines(claims->text);
  report.line_count = lines.size();

  // Only the record type is looked at here: short IY records and empty drug
  // codes are the reader's concern.
  std::set<std::string, std::less<>> unlisted_types;
  std::uint64_t unsupported_lines = 0;
  // With no quote anywhere in the text, a plain split of the first field is enough; otherwise each
  // line goes through the full CSV reader, since a quote could move where the first field ends.
  const bool quote_free = claims->text.find('"') == std::string::npos;
  CsvLineFields record;
  for (std::string_view line : lines) {
    std::string_view type;
    if (quote_free) {
      std::string_view first;
      // Asks for just one field; a line such as "IY,..." yields the type IY after trimming.
      if (split_quote_free_csv_line(line, std::span(&first, 1)) == 1) type = trim_unicode(first);
    } else if (record.read(line) && !record.empty()) {
      type = trim_unicode(record[0]);
    }
    // A line the reader rejects, with no fields, or whose first field is blank counts as an
    // unsupported line, not as a record type.
    if (type.empty()) {
      ++unsupported_lines;
      continue;
    }
    // Known and unknown types are counted alike in the per-type totals.
    ++report.record_type_counts[std::string(type)];
    // The set holds distinct unlisted types: ZZ on five lines and QQ on one give one warning with
    // a count of 2.
    if (!is_known_record_type(type) && !unlisted_types.contains(type)) unlisted_types.emplace(type);
  }

  // Every warning is tagged with this file's name; its count is set after tagging.
  auto warn = [&](WarningCode code, std::string_view message, std::uint64_t count) {
    SafeWarning warning = SafeWarning{code, std::string(message), {}, {}, {}}.with_file(report.file_name);
    warning.count = count;
    report.warnings.push_back(std::move(warning));
  };
  if (!unlisted_types.empty()) {
    warn(WarningCode::unknown_record_type,
         "未対応のレコード種別があります。対象レコードはそのまま出力しません。", unlisted_types.size());
  }
  if (unsupported_lines > 0) {
    warn(WarningCode::unsupported_line_format, "CSV行として解析できない行があります。対象行は出力しません。",
         unsupported_lines);
  }
  // Once read, a file is processable whatever its warnings; only a read failure blocks it, and
  // error_count stays 0 on this path.
  report.processable = true;
  report.warning_count = report.warnings.size();
  return report;
}

Result<ValidationResponse> validate_receipt_files(std::vector<std::string> file_paths,
                                                         SourceKind source_kind) {
  ValidationResponse response;
  response.source_kind = source_kind;
  response.total_files = file_paths.size();
  // source_kind is only echoed; the files are read the same way for every kind.
  for (const auto& path : file_paths) response.files.push_back(validate_receipt_path(path));
  for (const auto& file : response.files) {
    response.warnings.insert(response.warnings.end(), file.warnings.begin(), file.warnings.end());
  }
  // Warnings were gathered in the pass above, so every warning precedes the errors in file order
  // and each list keeps file order within it.
  for (const auto& file : response.files) {
    response.errors.insert(response.errors.end(), file.errors.begin(), file.errors.end());
    if (file.processable) ++response.processable_files;
    else ++response.blocked_files;
    // Counts files, not warnings: a file with two warnings adds one.
    if (file.warning_count > 0) ++response.warning_files;
    response.total_line_count += file.line_count;
  }
  return response;
}

}  // namespace tavrel
