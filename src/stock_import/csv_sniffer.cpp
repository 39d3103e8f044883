/*
 * Reads a current-stock CSV file into headers and trimmed rows. It checks the path and extension,
 * reads the bytes within the stock file limit and hashes them with SHA-256. It then detects the
 * encoding, guesses the delimiter from the first non-blank lines and hands the text to the shared
 * CSV reader. The header signature is a SHA-256 of the normalised headers joined with '|'.
 * normalize_header is also what column inference uses to compare header names. Errors carry the
 * file's base name, and a file without data rows still parses with a warning.
 */
#include "stock_import/csv_sniffer.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <optional>

#include "platform/file_limits.hpp"
#include "platform/csv.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "platform/encoding.hpp"
#include "platform/paths.hpp"

namespace tavrel::stock_import {

namespace {

constexpr std::size_t kSniffLines = 20;

Error file_error(ErrorCode code, std::string_view message, const std::string& file_name) {
  return Error{code, std::string(message), file_name};
}

SafeWarning file_warning(std::string_view message, std::string_view file_name) {
  return SafeWarning{WarningCode::file_skipped, std::string(message), std::nullopt, std::string(file_name),
                     std::nullopt};
}

// Strips every leading U+FEFF (a stray byte-order mark).
std::string_view strip_leading_bom(std::string_view text) {
  // This is the UTF-8 encoding of U+FEFF; repeated marks are all removed.
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (text.starts_with(bom)) text.remove_prefix(bom.size());
  return text;
}

}  // namespace

Result<void> validate_stock_csv_path(const std::filesystem::path& path) {
  const std::string name = basename(path);
  if (!path_exists(path)) return std::unexpected(file_error(ErrorCode::file_not_found, "ファイルが見つかりません。", name));
  // The extension of the last component; a name whose only dot leads has none.
  const std::string last = path.filename().string();
  const auto dot = last.rfind('.');
  // Examples: "a.CSV" gives "csv" and is accepted; ".csv" has its only dot first and "a." has an
  // empty extension, so both are rejected.
  std::string extension = (dot == std::string::npos || dot == 0) ? std::string() : last.substr(dot + 1);
  // Only ASCII letters are lowered, so full-width extension letters never match.
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (dot == std::string::npos || dot == 0 || (extension != "csv" && extension != "tsv" && extension != "txt")) {
    return std::unexpected(file_error(ErrorCode::invalid_extension,
                                      "現在庫CSVは .csv / .tsv / .txt を選択してください。", name));
  }
  return {};
}

Result<ParsedStockCsv> read_stock_csv(const std::filesystem::path& path) {
  TRY(validate_stock_csv_path(path));
  ParsedStockCsv parsed;
  parsed.file_name = basename(path);
  auto bytes = read_file(path, file_limits::stock_file);
  if (!bytes) {
    return std::unexpected(file_error(ErrorCode::read_failed, "現在庫CSVを読み取れませんでした。", parsed.file_name));
  }
  // The hash is taken over the raw bytes before decoding, so the same text in another encoding
  // hashes differently.
  parsed.source_file_hash = hex_digest(sha256(*bytes));
  auto decoded = decode_bytes(*bytes);
  if (!decoded) {
    return std::unexpected(file_error(ErrorCode::encoding_detection_failed,
                                      "現在庫CSVの文字コードを判定できませんでした。", parsed.file_name));
  }
  // The raw bytes are released once decoded, so they and the decoded text are not both held while
  // parsing.
  bytes->clear();
  bytes->shrink_to_fit();
  parsed.encoding = std::move(decoded->label);
  const auto sniffed = sniff_delimiter(decoded->text);
  parsed.delimiter = sniffed.delimiter;
  parsed.delimiter_label = std::string(sniffed.label);
  auto records = parse_csv_text(decoded->text, parsed.delimiter, parsed.file_name);
  // Headers are empty when the reader returns no records or a first record with no cells.
  if (records.headers.empty()) {
    return std::unexpected(file_error(ErrorCode::parse_failed, "現在庫CSVのヘッダー行を取得できませんでした。",
                                      parsed.file_name));
  }
  parsed.headers = std::move(records.headers);
  parsed.rows = std::move(records.rows);
  parsed.warnings = std::move(records.warnings);
  parsed.header_signature = header_signature(parsed.headers);
  if (parsed.rows.empty()) parsed.warnings.push_back(file_warning("現在庫CSVにデータ行がありません。", parsed.file_name));
  return parsed;
}

std::string_view delimiter_label(char delimiter) {
  switch (delimiter) {
    case ',':
      return "カンマ";
    case '\t':
      return "タブ";
    default:
      return "セミコロン";
  }
}

SniffedDelimiter sniff_delimiter(std::string_view text) {
  // The first non-blank lines, split at LF only (CR before LF belongs to the
  // break); quotes are not looked at.
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size() && lines.size() < kSniffLines) {
    std::size_t end = text.find('\n', pos);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // A CR is removed only when an LF follows it; a final line's trailing CR stays.
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    if (!is_blank(line)) lines.push_back(line);
    pos = next;
  }
  const auto comma = delimiter_score(',', lines);
  const auto tab = delimiter_score('\t', lines);
  const auto semicolon = delimiter_score(';', lines);
  // Comma beats tab only with a strictly higher score, so ties go to tab. Semicolon wins unless
  // the better of the two is strictly above it, so an all-zero result such as a one-column file
  // gives ';'.
  const auto [best, best_score] = comma > tab ? std::pair{',', comma} : std::pair{'\t', tab};
  const char chosen = best_score > semicolon ? best : ';';
  return {chosen, delimiter_label(chosen)};
}

// The first line containing the candidate sets the expected field count, count + 1. Each line with
// that count, the first included, adds 100, and lines without the candidate are ignored. Example:
// three lines with 4 commas each score 5 + 300 = 305, while counts 4, 2, 4 score 5 + 200 = 205.
std::uint64_t delimiter_score(char candidate, const std::vector<std::string_view>& lines) {
  std::optional<std::uint64_t> first;
  std::uint64_t same = 0;
  for (const auto line : lines) {
    const auto count = static_cast<std::uint64_t>(std::count(line.begin(), line.end(), candidate));
    if (count == 0) continue;
    if (!first) first = count + 1;
    if (count + 1 == *first) ++same;
  }
  return first ? *first + 100 * same : 0;
}

ParsedRecords parse_csv_text(std::string_view text, char delimiter, std::string_view file_name) {
  // The shared reader accepts every record (quote mistakes are kept as text),
  // so no data record is ever reported as malformed here.
  (void)file_name;
  ParsedRecords out;
  auto records = tavrel::parse_csv_text(text, delimiter);
  if (records.empty()) return out;
  out.headers.reserve(records.front().size());
  // Header cells are trimmed before the mark is stripped, so only a mark at the start of the
  // trimmed text is removed.
  for (const auto& cell : records.front()) out.headers.emplace_back(strip_leading_bom(trim_unicode(cell)));
  // records is non-empty here, so the subtraction cannot wrap.
  out.rows.reserve(records.size() - 1);
  for (std::size_t r = 1; r < records.size(); ++r) {
    const auto& record = records[r];
    StockRow row;
    bool any = false;
    for (std::size_t i = 0; i < out.headers.size(); ++i) {
      // Cells past the last header are dropped, and missing cells become empty text. When two
      // headers share a name, insert_or_assign keeps the later column's value.
      std::string value = i < record.size() ? std::string(trim_unicode(record[i])) : std::string();
      any = any || !value.empty();
      row.insert_or_assign(out.headers[i], std::move(value));
    }
    // Rows whose cells are all empty after trimming are left out, so they never count as data
    // rows.
    if (any) out.rows.push_back(std::move(row));
  }
  return out;
}

std::string normalize_header(std::string_view header) {
  // Only U+3000 and ASCII A–Z are changed (to a space and to lower case); every other code point,
  // full-width letters included, is copied as it is.
  const std::string_view t = strip_leading_bom(trim_unicode(header));
  std::string out;
  out.reserve(t.size());
  std::size_t pos = 0;
  while (pos < t.size()) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(t, pos);
    if (c == U'\u3000') {
      out += ' ';
    } else if (c >= U'A' && c <= U'Z') {
      out += static_cast<char>(c - U'A' + U'a');
    } else {
      out.append(t.substr(start, pos - start));
    }
  }
  return out;
}

std::string header_signature(const std::vector<std::string>& headers) {
  std::string joined;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    // The separator keeps ["ab","c"] and ["a","bc"] apart, and a change in header order changes
    // the signature.
    if (i) joined += '|';
    joined += normalize_header(headers[i]);
  }
  return hex_digest(sha256(joined));
}

std::string hex_digest(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Each byte becomes two lowercase hex digits, high nibble first, so a SHA-256 digest gives 64
  // characters.
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest sets size to the digest length, which is 32 bytes for SHA-256.
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

}  // namespace tavrel::stock_import
