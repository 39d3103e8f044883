// Reading one claims file (".cyo"): its lines as CSV records, the drug usages
// the adopted-drug export needs, the record-type counts and the warnings, and
// the pharmacy identity material of its first YK record.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/errors.hpp"

namespace tavrel {

// One IY record with at least four fields.
struct DrugUsage {
  std::string drug_code;          // IY field 2, trimmed; may be empty
  std::optional<double> quantity;  // IY field 3 times the current CZ multiplier
  std::optional<std::string> month;  // six digits of the last RE record before it
  std::string file_name;
};

struct ParsedReceiptFile {
  std::string file_name;
  std::string encoding_label;
  std::vector<DrugUsage> drug_usages;
  std::vector<SafeWarning> warnings;
  std::uint64_t line_count = 0;
  std::map<std::string, std::uint64_t, std::less<>> record_type_counts;
};

// A claims file read whole and decoded, before any line is looked at.
struct ClaimsText {
  std::string file_name;
  std::string encoding_label;
  std::string text;
};

// Path check, whole-file read and decoding, with the claims side's errors:
// "FILE_NOT_FOUND" / "INVALID_EXTENSION", "READ_FAILED",
// "ENCODING_DETECTION_FAILED", each naming the file.
std::expected<ClaimsText, SafeError> read_claims_file(const std::filesystem::path& path);

// The lines of a decoded claims file: split at LF (a CR before the LF goes
// with it). Claims software ends files with an end-of-file byte 0x1A; one at
// the very end of the text, before or after the last line end, is no line.
std::vector<std::string_view> claims_lines(std::string_view text);

// RE, HO, KO, SH, SI, IY, TO, CO, GO, KI, CZ, SN, JD, MF, TK, YK (exact case).
bool is_known_record_type(std::string_view type);

// Reads the lines of an already decoded claims file.
ParsedReceiptFile parse_receipt_text(std::string_view file_name, std::string_view encoding_label,
                                     std::string_view text);

std::expected<ParsedReceiptFile, SafeError> parse_receipt_file(const std::filesystem::path& path);

// The identity material of the pharmacy record: fields 2 to 4 of the first YK
// record (prefecture, fee table, pharmacy code), trimmed, empty ones dropped,
// joined with "|". Field 1 is the payer, which differs between a pharmacy's
// own monthly files, so it is no part of the identity. Absent when the file
// has no YK record or its first one holds nothing there.
std::expected<std::optional<std::string>, SafeError> yk_pharmacy_material(const std::filesystem::path& path);

}  // namespace tavrel
