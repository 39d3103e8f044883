/*
 * Turns one claims file into record-type counts, drug usages and counted warnings.
 * read_claims_file checks, reads and decodes the whole file, and claims_lines splits it and drops
 * a final 0x1A mark. parse_receipt_text then walks the lines once. It carries the month of the
 * last RE record and the multiplier of the last CZ record forward, and each later IY record takes
 * both. yk_pharmacy_material reads the file on its own and stops at the first YK record.
 */
#include "receipt/parser.hpp"

#include <array>
#include <set>

#include "platform/csv.hpp"
#include "platform/files.hpp"
#include "platform/numbers.hpp"
#include "platform/text.hpp"
#include "receipt/encoding.hpp"
#include "receipt/input.hpp"

namespace tavrel {

namespace {

constexpr std::string_view kUnknownRecordTypeMessage =
    "未対応のレコード種別があります。対象レコードはそのまま出力しません。";
constexpr std::string_view kUnsupportedLineMessage =
    "CSV行として解析できない行があります。対象行は出力しません。";
constexpr std::string_view kMissingDrugCodeMessage = "薬剤コードが空欄の医薬品レコードがあります。";

// Empty text counts as all digits; the caller below checks the length first.
bool is_ascii_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Six ASCII digits, year then month 01 to 12; any year.
bool is_claims_month(std::string_view text) {
  if (text.size() != 6 || !is_ascii_digits(text)) return false;
  // Example: "202404" gives month 4 and is accepted, while "202413" and "202400" are refused. The
  // four year digits only need to be digits.
  const int month = (text[4] - '0') * 10 + (text[5] - '0');
  return month >= 1 && month <= 12;
}

// A field past the end of the record reads as empty; the result is trimmed of Unicode white space.
std::string_view field_at(const CsvLineFields& record, std::size_t index) {
  return trim_unicode(record.at_or_empty(index));
}

constexpr std::array<std::string_view, 16> kKnownTypes{"RE", "HO", "KO", "SH", "SI", "IY", "TO", "CO",
                                                       "GO", "KI", "CZ", "SN", "JD", "MF", "TK", "YK"};
// Positions of RE, IY and CZ in kKnownTypes; they must match that array's order.
constexpr std::size_t kRe = 0, kIy = 5, kCz = 10;

// Index of a known record type, or kKnownTypes.size().
std::size_t known_type_index(std::string_view type) {
  // Bytes are compared exactly, so "re" or "Re" is an unknown type.
  if (type.size() != 2) return kKnownTypes.size();
  for (std::size_t i = 0; i < kKnownTypes.size(); ++i) {
    if (kKnownTypes[i][0] == type[0] && kKnownTypes[i][1] == type[1]) return i;
  }
  return kKnownTypes.size();
}

SafeWarning counted_warning(WarningCode code, std::string_view message, std::string_view file_name,
                            std::uint64_t count) {
  // Target name and count start absent; the file name is set here and the count just after.
  SafeWarning warning = SafeWarning{code, std::string(message), {}, {}, {}}.with_file(file_name);
  warning.count = count;
  return warning;
}

}  // namespace

std::expected<ClaimsText, SafeError> read_claims_file(const std::filesystem::path& path) {
  // Every failure from here on carries the shown file name, so the caller can tell the user which
  // file failed.
  if (auto checked = validate_cyo_path(path); !checked) return std::unexpected(checked.error());
  std::string file_name = basename(path);
  auto bytes = read_file(path);
  if (!bytes) {
    return std::unexpected(SafeError{ErrorCode::read_failed, "ファイルを読み取れませんでした。", file_name});
  }
  auto decoded = decode_bytes(*bytes);
  if (!decoded) {
    return std::unexpected(
        SafeError{ErrorCode::encoding_detection_failed, "文字コードを判定できませんでした。", file_name});
  }
  return ClaimsText{std::move(file_name), std::move(decoded->label), std::move(decoded->text)};
}

std::vector<std::string_view> claims_lines(std::string_view text) {
  // When 0x1A is the very last byte it is cut before splitting, so it never forms a line.
  if (text.ends_with('\x1A')) {
    text.remove_suffix(1);
    return split_lines(text);
  }
  std::vector<std::string_view> lines = split_lines(text);
  // "...\x1A\r\n": the mark stands before the last line end.
  if (!lines.empty() && lines.back() == "\x1A" && text.ends_with('\n')) lines.pop_back();
  else if (!lines.empty() && lines.back().ends_with('\x1A') && text.ends_with('\n')) {
    // The mark ends the last line's content before its line end, so the line keeps its content and
    // loses only the mark.
    lines.back().remove_suffix(1);
  }
  return lines;
}

bool is_known_record_type(std::string_view type) { return known_type_index(type) < kKnownTypes.size(); }

ParsedReceiptFile parse_receipt_text(std::string_view file_name, std::string_view encoding_label,
                                     std::string_view text) {
  ParsedReceiptFile parsed;
  parsed.file_name = std::string(file_name);
  parsed.encoding_label = std::string(encoding_label);
  const std::vector<std::string_view> lines = claims_lines(text);
  // Counts every line after the end mark is dropped, including lines that are later rejected as
  // unsupported.
  parsed.line_count = lines.size();

  // State carried from line to line. Each RE record replaces month and each CZ record replaces
  // multiplier, and every later IY record uses the values then in force.
  std::optional<std::string> month;
  std::optional<double> multiplier;
  // Holds each distinct unknown type once, so the warning counts types, not lines. Three "ZZ"
  // lines and one "XX" line give a warning count of 2, while record_type_counts keeps ZZ at 3 and
  // XX at 1.
  std::set<std::string, std::less<>> unlisted_types;
  std::uint64_t unsupported_lines = 0;
  std::uint64_t missing_drug_codes = 0;
  // Known types are counted in place and moved into the map at the end.
  std::array<std::uint64_t, kKnownTypes.size()> known_counts{};
  CsvLineFields record;  // reused from line to line

  for (std::string_view line : lines) {
    // Most lines are only counted: their first field is all that is needed.
    std::string_view first;
    bool fields_read = false;
    if (auto plain = CsvLineFields::plain_first_field(line)) {
      first = *plain;
    } else {
      // A line the CSV reader rejects, or one with no fields, is counted as unsupported and
      // contributes nothing else.
      if (!record.read(line) || record.empty()) {
        ++unsupported_lines;
        continue;
      }
      first = record[0];
      fields_read = true;
    }
    const std::string_view type = trim_unicode(first);
    // A blank first field counts as an unsupported line, not as an unknown type.
    if (type.empty()) {
      ++unsupported_lines;
      continue;
    }
    const std::size_t known = known_type_index(type);
    if (known == kKnownTypes.size()) {
      // Unknown types go straight into the map under their trimmed text. Known types wait in
      // known_counts and are added after the loop.
      if (auto it = parsed.record_type_counts.find(type); it != parsed.record_type_counts.end()) {
        ++it->second;
      } else {
        parsed.record_type_counts.emplace(std::string(type), 1);
      }
      if (!unlisted_types.contains(type)) unlisted_types.emplace(type);
      continue;
    }
    ++known_counts[known];
    // Only RE, CZ and IY records need more than their first field; every other known type is only
    // counted.
    if (known != kRe && known != kCz && known != kIy) continue;
    if (!fields_read) (void)record.read(line);  // a plain line always reads
    if (known == kRe) {
      const std::string_view value = field_at(record, 3);
      // An RE record whose field 3 is missing or not a valid month clears the month instead of
      // keeping the earlier one. The IY usages that follow then carry no month.
      month = record.size() >= 4 && is_claims_month(value) ? std::optional<std::string>(value) : std::nullopt;
    } else if (known == kCz) {
      // Likewise, a CZ record with fewer than six fields, or a field 5 that is not a non-negative
      // decimal, clears the multiplier. Later quantities are then left unscaled.
      multiplier = record.size() >= 6 ? parse_non_negative_decimal(field_at(record, 5)) : std::nullopt;
    } else if (known == kIy) {
      // An IY record with fewer than four fields adds no usage and is counted among the
      // unsupported lines.
      if (record.size() < 4) {
        ++unsupported_lines;
        continue;
      }
      DrugUsage& usage = parsed.drug_usages.emplace_back();
      usage.drug_code = std::string(field_at(record, 2));
      if (usage.drug_code.empty()) ++missing_drug_codes;
      usage.quantity = parse_non_negative_decimal(field_at(record, 3));
      // Example: quantity "2.5" after a CZ multiplier of 3 becomes 7.5. With no multiplier in
      // force it stays 2.5, and a quantity that does not parse stays absent.
      if (usage.quantity && multiplier) *usage.quantity *= *multiplier;
      usage.month = month;
      usage.file_name = parsed.file_name;
    }
  }
  for (std::size_t i = 0; i < kKnownTypes.size(); ++i) {
    // Only types seen at least once get an entry. These keys cannot clash with the unknown-type
    // keys, which are never known types.
    if (known_counts[i] > 0) parsed.record_type_counts.emplace(std::string(kKnownTypes[i]), known_counts[i]);
  }

  // Warnings are added in a fixed order: unknown types, then unsupported lines, then missing drug
  // codes.
  if (!unlisted_types.empty()) {
    parsed.warnings.push_back(counted_warning(WarningCode::unknown_record_type, kUnknownRecordTypeMessage,
                                              parsed.file_name, unlisted_types.size()));
  }
  if (unsupported_lines > 0) {
    parsed.warnings.push_back(counted_warning(WarningCode::unsupported_line_format, kUnsupportedLineMessage,
                                              parsed.file_name, unsupported_lines));
  }
  if (missing_drug_codes > 0) {
    parsed.warnings.push_back(counted_warning(WarningCode::missing_drug_code, kMissingDrugCodeMessage,
                                              parsed.file_name, missing_drug_codes));
  }
  return parsed;
}

std::expected<ParsedReceiptFile, SafeError> parse_receipt_file(const std::filesystem::path& path) {
  auto claims = read_claims_file(path);
  if (!claims) return std::unexpected(std::move(claims.error()));
  return parse_receipt_text(claims->file_name, claims->encoding_label, claims->text);
}

std::expected<std::optional<std::string>, SafeError> yk_pharmacy_material(const std::filesystem::path& path) {
  auto claims = read_claims_file(path);
  if (!claims) return std::unexpected(std::move(claims.error()));
  CsvLineFields record;
  for (std::string_view line : claims_lines(claims->text)) {
    if (!record.read(line)) {
      return std::unexpected(
          SafeError{ErrorCode::parse_failed, "レセプト行を解析できませんでした。", claims->file_name});
    }
    // Unlike the parser, this stops at the first line the CSV reader rejects, if it comes before
    // the first YK record. Lines after that record are never read.
    if (record.empty() || trim_unicode(record[0]) != "YK") continue;
    std::string material;
    // Example: a YK record "YK,P,13, 1 ,,…" gives the material "13|1"; the trimmed " 1 " is kept
    // and the empty field 4 is dropped.
    for (std::size_t i = 2; i <= 4 && i < record.size(); ++i) {
      const std::string_view value = trim_unicode(record[i]);
      if (value.empty()) continue;
      if (!material.empty()) material += '|';
      material += value;
    }
    // A first YK record whose fields 2 to 4 are all empty gives absent; later YK records are not
    // consulted.
    if (material.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(material));
  }
  return std::optional<std::string>();
}

}  // namespace tavrel
