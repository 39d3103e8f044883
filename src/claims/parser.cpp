/*
 * Reads claims files: checks the path, reads and fingerprints the bytes, decodes them, then splits
 * lines into CSV fields. parse_receipt_text walks every line once, counting record types. It turns
 * each IY line into a DrugUsage carrying the month of the last RE line, scaled by the multiplier
 * of the last CZ line. Unknown types, unreadable lines and empty drug codes each become one
 * counted warning per file. yk_pharmacy_material reads lines strictly and stops at the first YK
 * record.
 */
#include "claims/parser.hpp"

#include <array>
#include <cstring>
#include <span>
#include <set>

#include "platform/file_limits.hpp"
#include "platform/crypto.hpp"
#include "platform/csv.hpp"
#include "platform/files.hpp"
#include "platform/numbers.hpp"
#include "platform/text.hpp"
#include "platform/encoding.hpp"
#include "platform/paths.hpp"

namespace tavrel {

namespace {

constexpr std::string_view kUnknownRecordTypeMessage =
    "未対応のレコード種別があります。対象レコードはそのまま出力しません。";
constexpr std::string_view kUnsupportedLineMessage =
    "CSV行として解析できない行があります。対象行は出力しません。";
constexpr std::string_view kMissingDrugCodeMessage = "薬剤コードが空欄の医薬品レコードがあります。";

// True for the empty string, so callers check the length first.
bool is_ascii_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Six ASCII digits, year then month 01 to 12; any year.
bool is_claims_month(std::string_view text) {
  if (text.size() != 6 || !is_ascii_digits(text)) return false;
  // For example "202404" gives month 4 and passes, while "202413" gives 13 and fails.
  const int month = (text[4] - '0') * 10 + (text[5] - '0');
  return month >= 1 && month <= 12;
}

SafeWarning counted_warning(WarningCode code, std::string_view message, std::string_view file_name,
                            std::uint64_t count) {
  SafeWarning warning = SafeWarning{code, std::string(message), {}, {}, {}}.with_file(file_name);
  warning.count = count;
  return warning;
}

// The indexes below must match these positions and the values known_type_index returns.
constexpr std::array<std::string_view, 16> kKnownTypes{"RE", "HO", "KO", "SH", "SI", "IY", "TO", "CO",
                                                       "GO", "KI", "CZ", "SN", "JD", "MF", "TK", "YK"};
constexpr std::size_t kRe = 0, kIy = 5, kCz = 10;

// Packs two characters into one 16-bit value, the first in the high byte, so the switch compares a
// type in one step.
constexpr std::uint16_t tag(char a, char b) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(a) << 8) | static_cast<unsigned char>(b));
}

// Index of a known record type, or kKnownTypes.size().
std::size_t known_type_index(std::string_view type) {
  // Any other length is unknown, which also keeps the two index reads within the view.
  if (type.size() != 2) return kKnownTypes.size();
  switch (tag(type[0], type[1])) {
    case tag('R', 'E'): return 0;
    case tag('H', 'O'): return 1;
    case tag('K', 'O'): return 2;
    case tag('S', 'H'): return 3;
    case tag('S', 'I'): return 4;
    case tag('I', 'Y'): return 5;
    case tag('T', 'O'): return 6;
    case tag('C', 'O'): return 7;
    case tag('G', 'O'): return 8;
    case tag('K', 'I'): return 9;
    case tag('C', 'Z'): return 10;
    case tag('S', 'N'): return 11;
    case tag('J', 'D'): return 12;
    case tag('M', 'F'): return 13;
    case tag('T', 'K'): return 14;
    case tag('Y', 'K'): return 15;
    default: return kKnownTypes.size();
  }
}

}  // namespace

Result<ClaimsText> read_claims_file(const std::filesystem::path& path, ClaimsDigest digest,
                                    std::optional<std::string>* read_digest) {
  // The path is checked before anything is read; its error passes through unchanged.
  TRY(validate_cyo_path(path));
  std::string file_name = basename(path);
  auto bytes = read_file(path, file_limits::claims_file);
  if (!bytes) {
    return std::unexpected(Error{ErrorCode::read_failed, "ファイルを読み取れませんでした。", file_name});
  }
  std::string content_digest = digest == ClaimsDigest::with ? sha256_hex(*bytes) : std::string();
  // Set before decoding, so a caller still gets the digest when decoding fails; without a digest
  // it is empty.
  if (read_digest) *read_digest = content_digest;
  auto decoded = decode_bytes(*bytes);
  if (!decoded) {
    return std::unexpected(
        Error{ErrorCode::encoding_detection_failed, "文字コードを判定できませんでした。", file_name});
  }
  return ClaimsText{path.string(), std::move(file_name), std::move(content_digest), std::move(decoded->label),
                    std::move(decoded->text)};
}

std::vector<std::string_view> claims_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_claims_line(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

bool is_known_record_type(std::string_view type) { return known_type_index(type) < kKnownTypes.size(); }

ParsedReceiptFile parse_receipt_text(std::string_view file_name, std::string_view encoding_label,
                                     std::string_view text) {
  ParsedReceiptFile parsed;
  parsed.file_name = std::string(file_name);
  parsed.encoding_label = std::string(encoding_label);
  std::optional<std::string> month;
  std::optional<double> multiplier;
  std::set<std::string, std::less<>> unlisted_types;
  std::uint64_t unsupported_lines = 0;
  std::uint64_t missing_drug_codes = 0;
  // Known types are counted in place and moved into the map at the end.
  std::array<std::uint64_t, kKnownTypes.size()> known_counts{};
  // Real claims files hold no double quote: their lines are split in place,
  // and only as far as the fields that are used.
  const bool quote_free = std::memchr(text.data(), '"', text.size()) == nullptr;
  CsvLineFields record;  // reused from line to line
  // Room for six fields, since CZ reads index 5, the highest any record reads.
  std::array<std::string_view, 6> fields;
  // About one drug line per 128 bytes in real files: growing the list from
  // there is cheaper than from nothing.
  parsed.drug_usages.reserve(text.size() / 128);  // the leading fields of the line at hand

  for_each_claims_line(text, [&](std::string_view line) {
    // Counts every line passed in, including unsupported and unknown ones.
    ++parsed.line_count;
    std::size_t field_count = 0;  // of `fields`; at most fields.size()
    if (quote_free) {
      // Only the type field is split first; the rest is split later, and only for RE, CZ and IY
      // lines.
      field_count = split_quote_free_csv_line(line, std::span(fields).first(1));
      if (field_count == 0) {
        ++unsupported_lines;
        return;
      }
    } else {
      // A line with an open quote, or with no fields, is unsupported and skipped.
      if (!record.read(line) || record.empty()) {
        ++unsupported_lines;
        return;
      }
      field_count = std::min(record.size(), fields.size());
      for (std::size_t i = 0; i < field_count; ++i) fields[i] = record[i];
    }
    const std::string_view type = trim_unicode(fields[0]);
    // A blank type counts as an unsupported line, not as an unknown type.
    if (type.empty()) {
      ++unsupported_lines;
      return;
    }
    const std::size_t known = known_type_index(type);
    if (known == kKnownTypes.size()) {
      // Unknown types are counted under their trimmed text, and unlisted_types holds each distinct
      // one, so the warning counts types, not lines.
      if (auto it = parsed.record_type_counts.find(type); it != parsed.record_type_counts.end()) {
        ++it->second;
      } else {
        parsed.record_type_counts.emplace(std::string(type), 1);
      }
      if (!unlisted_types.contains(type)) unlisted_types.emplace(type);
      return;
    }
    ++known_counts[known];
    // Only RE, CZ and IY lines read past the type; every other known type is just counted.
    if (known != kRe && known != kCz && known != kIy) return;
    // Splits again up to six fields, replacing the single field split before.
    if (quote_free) field_count = split_quote_free_csv_line(line, fields);
    // Missing fields read as empty rather than out of range.
    auto field = [&](std::size_t i) { return i < field_count ? trim_unicode(fields[i]) : std::string_view(); };

    if (known == kRe) {
      const std::string_view value = field(3);
      // The month is replaced on every RE line, so a malformed or missing month leaves later IY
      // lines without one until the next good RE line.
      month = field_count >= 4 && is_claims_month(value) ? std::optional<std::string>(value) : std::nullopt;
    } else if (known == kCz) {
      // Stays in force for every later IY line of the file until the next CZ line, across RE
      // lines; a short CZ line or a bad value clears it.
      multiplier = field_count >= 6 ? parse_non_negative_decimal(field(5)) : std::nullopt;
    } else {
      // IY lines with fewer than four fields are unsupported and yield no usage.
      if (field_count < 4) {
        ++unsupported_lines;
        return;
      }
      DrugUsage& usage = parsed.drug_usages.emplace_back();
      usage.drug_code = std::string(field(2));
      // The usage is still kept with an empty code; only the warning counts it.
      if (usage.drug_code.empty()) ++missing_drug_codes;
      usage.quantity = parse_non_negative_decimal(field(3));
      // An IY quantity of 3 after a CZ multiplier of 2 gives 6; with no multiplier the quantity is
      // kept as read, and an unparsable one stays empty.
      if (usage.quantity && multiplier) *usage.quantity *= *multiplier;
      usage.month = month;
      usage.file_name = parsed.file_name;
    }
  });
  // Only nonzero known counts get an entry, and no unknown key can equal a known type, so emplace
  // never meets an existing key.
  for (std::size_t i = 0; i < kKnownTypes.size(); ++i) {
    if (known_counts[i] > 0) parsed.record_type_counts.emplace(std::string(kKnownTypes[i]), known_counts[i]);
  }

  // One warning per kind, counting distinct unknown types, unsupported lines, or IY lines without
  // a drug code.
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

Result<ParsedReceiptFile> parse_receipt_file(const std::filesystem::path& path) {
  // Reads without a digest, because parsing never compares files with saved ones.
  const auto claims = TRY(read_claims_file(path, ClaimsDigest::without));
  return parse_receipt_text(claims.file_name, claims.encoding_label, claims.text);
}

Result<std::optional<std::string>> yk_pharmacy_material(const ClaimsText& claims) {
  CsvLineFields record;
  // Unlike parse_receipt_text, every line up to the first YK record is read with the quote-aware
  // reader, and any that does not read fails the whole call.
  for (std::string_view line : claims_lines(claims.text)) {
    if (!record.read(line)) {
      return std::unexpected(
          Error{ErrorCode::parse_failed, "レセプト行を解析できませんでした。", claims.file_name});
    }
    // Only the first YK record matters: the loop returns on it even when its fields are empty.
    if (record.empty() || trim_unicode(record[0]) != "YK") continue;
    std::string material;
    // Fields 2 to 4 as far as they exist: "YK,x, 13 ,,5" gives "13|5".
    for (std::size_t i = 2; i <= 4 && i < record.size(); ++i) {
      const std::string_view value = trim_unicode(record[i]);
      if (value.empty()) continue;
      if (!material.empty()) material += '|';
      material += value;
    }
    // A YK record with only empty fields gives no material, the same as having no YK record.
    if (material.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(material));
  }
  return std::optional<std::string>();
}

Result<std::filesystem::path> validate_cyo_path(const std::filesystem::path& path) {
  if (!path_exists(path)) {
    return std::unexpected(Error{ErrorCode::file_not_found, "ファイルが見つかりません。", basename(path)});
  }
  const std::string extension = path_extension(path);
  // Exactly three characters ending in cyo in any ASCII case, so "CYO" passes and "xcyo" does not.
  if (extension.size() != 3 || !ends_with_ascii_case_insensitive(extension, "cyo")) {
    return std::unexpected(
        Error{ErrorCode::invalid_extension, ".cyoファイルのみ選択できます。", basename(path)});
  }
  return path;
}

}  // namespace tavrel
