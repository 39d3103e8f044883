// Looking at picked claims files before any conversion or prediction: one
// report per file and totals over all of them. Nothing on disk changes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/errors.hpp"
#include "claims/source_kind.hpp"

namespace tavrel {

struct ReceiptFileValidation {
  std::string file_name;
  std::optional<std::string> encoding;
  std::uint64_t line_count = 0;
  bool processable = false;
  std::uint64_t warning_count = 0;
  std::uint64_t error_count = 0;
  std::map<std::string, std::uint64_t> record_type_counts;
  std::vector<SafeWarning> warnings;
  std::vector<Error> errors;
};
void write_json(JsonWriter& w, const ReceiptFileValidation& v);

struct ValidationResponse {
  SourceKind source_kind{};
  std::uint64_t total_files = 0;
  std::uint64_t processable_files = 0;
  std::uint64_t warning_files = 0;
  std::uint64_t blocked_files = 0;
  std::uint64_t total_line_count = 0;
  std::vector<ReceiptFileValidation> files;
  std::vector<SafeWarning> warnings;
  std::vector<Error> errors;
};
void write_json(JsonWriter& w, const ValidationResponse& v);

// Never fails: every problem of the file is an entry of its report.
ReceiptFileValidation validate_receipt_path(const std::string& path);

// Command `validate_receipt_files`.
Result<ValidationResponse> validate_receipt_files(std::vector<std::string> file_paths,
                                                         SourceKind source_kind);

}  // namespace tavrel
