// The counts and the answer of one adopted-drug export.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/errors.hpp"

namespace tavrel {

// Counts of one export; the defaulted == compares every field, the period label included.
struct ConversionSummary {
  std::uint64_t input_file_count = 0;
  std::uint64_t processed_file_count = 0;
  std::uint64_t total_record_count = 0;
  std::uint64_t extracted_drug_count = 0;
  std::uint64_t exported_drug_count = 0;
  std::uint64_t saved_snapshot_count = 0;
  std::uint64_t warning_count = 0;
  std::uint64_t error_count = 0;
  std::string judgement_period;

  bool operator==(const ConversionSummary&) const = default;
};
void write_json(JsonWriter& w, const ConversionSummary& s);
template <>
Result<ConversionSummary> read_json<ConversionSummary>(const Json& j);

// The answer to one export; summary carries fields with the same names as the three top-level
// counts.
struct ConversionResult {
  bool success = false;
  std::optional<std::string> snapshot_id;
  std::optional<std::string> output_csv_path;
  std::optional<std::string> report_path;
  std::uint64_t exported_drug_count = 0;
  std::uint64_t warning_count = 0;
  std::uint64_t error_count = 0;
  ConversionSummary summary;
  std::vector<SafeWarning> warnings;
  // Errors are listed here in the answer, apart from the warnings.
  std::vector<Error> errors;
};
void write_json(JsonWriter& w, const ConversionResult& r);

}  // namespace tavrel
