// Reading one claims file (".cyo"): its lines as CSV records, the drug usages
// the adopted-drug export needs, the record-type counts and the warnings, and
// the pharmacy identity material of its first YK record.
#pragma once

#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/errors.hpp"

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

// A claims file read whole, fingerprinted and decoded, before any line is
// looked at: the one value every reader of a selected file takes, so that a
// run reads and decodes each file once.
struct ClaimsText {
  std::string path;            // as the caller named it
  std::string file_name;
  std::string content_digest;  // SHA-256 of the raw bytes, hexadecimal
  std::string encoding_label;
  std::string text;
};

// Whether a claims file read is fingerprinted: a reader that never compares
// files with the saved ones leaves `content_digest` empty.
enum class ClaimsDigest : bool { without, with };

// Path check, whole-file read, fingerprint and decoding, with the claims
// side's errors: "FILE_NOT_FOUND" / "INVALID_EXTENSION", "READ_FAILED",
// "ENCODING_DETECTION_FAILED", each naming the file.
// With `read_digest`, the fingerprint's digest is given there as soon as the
// bytes are read, also when they then fail to decode.
Result<ClaimsText> read_claims_file(const std::filesystem::path& path, ClaimsDigest digest = ClaimsDigest::with,
                                    std::optional<std::string>* read_digest = nullptr);

// The one splitter of claims lines: calls `each` for every line of a decoded
// claims file, split at LF (a CR before the LF goes with it; any other CR is
// an ordinary byte of its line). Claims software ends files with an
// end-of-file byte 0x1A; one at the very end of the text, before or after the
// last line end, is no line. Every reader then reads a line's fields with
// parse_csv_line's one rule (CsvLineFields): a line that does not read (a
// quote left open) is an unsupported line wherever it is read.
template <class F>
void for_each_claims_line(std::string_view text, F&& each) {
  bool mark_in_last_line = false;
  if (text.ends_with('\x1A')) {
    text.remove_suffix(1);
  } else if (text.ends_with("\x1A\n") || text.ends_with("\x1A\r\n")) {
    mark_in_last_line = true;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    const void* hit = std::memchr(text.data() + start, '\n', text.size() - start);
    const std::size_t line_end =
        hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
    std::size_t end = line_end;
    if (hit && end > start && text[end - 1] == '\r') --end;
    std::string_view line = text.substr(start, end - start);
    const bool last = !hit || line_end + 1 == text.size();
    if (last && mark_in_last_line) {
      line.remove_suffix(1);  // the end-of-file mark before the last line end
      if (line.empty()) return;
    }
    each(line);
    if (!hit) return;
    start = line_end + 1;
  }
}

// The same lines, collected.
std::vector<std::string_view> claims_lines(std::string_view text);

// RE, HO, KO, SH, SI, IY, TO, CO, GO, KI, CZ, SN, JD, MF, TK, YK (exact case).
bool is_known_record_type(std::string_view type);

// Reads the lines of an already decoded claims file.
ParsedReceiptFile parse_receipt_text(std::string_view file_name, std::string_view encoding_label,
                                     std::string_view text);

Result<ParsedReceiptFile> parse_receipt_file(const std::filesystem::path& path);

// The identity material of the pharmacy record: fields 2 to 4 of the first YK
// record (prefecture, fee table, pharmacy code), trimmed, empty ones dropped,
// joined with "|". Field 1 is the payer, which differs between a pharmacy's
// own monthly files, so it is no part of the identity. Absent when the file
// has no YK record or its first one holds nothing there. A line before it
// that does not read as a record fails ("PARSE_FAILED").
Result<std::optional<std::string>> yk_pharmacy_material(const ClaimsText& claims);

// The path of an existing ".cyo" file (extension in any ASCII case), or
// "FILE_NOT_FOUND" / "INVALID_EXTENSION" naming the file. Touches nothing.
Result<std::filesystem::path> validate_cyo_path(const std::filesystem::path& path);

}  // namespace tavrel
