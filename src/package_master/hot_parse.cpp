/*
 * Turns the chosen file's bytes into decoded text, refuses a text with too many lines, then walks
 * its CSV records after the header. Each row is filtered by length, column count, HOT code and
 * package quantities. One reused entry is filled per row and handed to a callback, and each
 * left-out row passes only its reason to another. parse_hot_code_entries counts what it is handed,
 * copies the first few and fails when nothing usable is found. The warnings are built from the
 * reasons afterwards with skip_warnings.
 */
#include "package_master/hot_parse.hpp"

#include "package_master/package_quantity.hpp"

#include "platform/csv.hpp"
#include "platform/encoding.hpp"
#include "platform/file_limits.hpp"
#include "platform/text.hpp"

namespace tavrel {

namespace {

// Columns of the edition with sales package unit codes.
constexpr std::size_t kHotFieldCount = 25;

// Fills the entry from the record, reusing its strings' buffers.
void fill_entry(std::span<const std::string_view> r, HotCodeEntry& e) {
  // assign() copies into the string the entry already holds, so a reused entry keeps its capacity
  // from row to row.
  auto set = [&](std::string& field, std::size_t column) { field.assign(cell(r, column)); };
  set(e.hot13, 0);
  set(e.hot7, 1);
  set(e.company_code, 2);
  set(e.dispensing_code, 3);
  set(e.distribution_code, 4);
  set(e.jan_code, 5);
  set(e.drug_price_code, 6);
  set(e.individual_drug_code, 7);
  // Cleared because the entry is reused; without this a row would inherit the receipt codes of
  // every earlier row.
  e.receipt_codes.clear();
  // Both columns hold receipt codes and blank ones are left out, so the list has zero, one or two
  // codes.
  for (std::size_t column : {8, 9}) {
    const std::string_view code = cell(r, column);
    if (!code.empty()) e.receipt_codes.emplace_back(code);
  }
  set(e.announced_name, 10);
  set(e.brand_name, 11);
  set(e.receipt_drug_name, 12);
  set(e.standard_unit, 13);
  set(e.package_form, 14);
  set(e.package_unit_quantity, 15);
  set(e.package_unit_unit, 16);
  set(e.package_total_quantity, 17);
  set(e.package_total_unit, 18);
  set(e.category, 19);
  set(e.manufacturer, 20);
  set(e.seller, 21);
  set(e.update_category, 22);
  set(e.updated_on, 23);
  set(e.sales_package_unit_code, 24);
}

// Only the fields' contents are counted, not separators or quoting, so this measures what a row
// would store.
std::uint64_t record_bytes(std::span<const std::string_view> record) {
  std::uint64_t bytes = 0;
  for (const auto field : record) bytes += field.size();
  return bytes;
}

}  // namespace

// An index past the end gives an empty view. The trimmed view points into the record's own text
// and lives no longer than it.
std::string_view cell(std::span<const std::string_view> record, std::size_t index) {
  if (index >= record.size()) return {};
  return trim_unicode(record[index]);
}

// Only too_few_columns gets its own message; unreadable and bad_quantity both get the second one.
SafeWarning skip_warning(HotRowSkip skip) {
  const std::string_view message = skip == HotRowSkip::too_few_columns
                                       ? "HOTコードマスターで列数が不足している行をスキップしました。"
                                       : "HOTコードマスターで解析できない行をスキップしました。";
  return SafeWarning{WarningCode::file_skipped, std::string(message), {}, {}, {}};
}

std::vector<SafeWarning> skip_warnings(std::span<const HotRowSkip> skipped) {
  std::vector<SafeWarning> warnings;
  warnings.reserve(skipped.size());
  for (const auto skip : skipped) warnings.push_back(skip_warning(skip));
  return warnings;
}

Result<HotText> decode_hot_text(HotSourceFile& source) {
  auto decoded = decode_bytes(source.bytes);
  // Swapping with an empty string releases the buffer, which clear() need not do. It happens
  // before the failure checks, so the source's bytes are empty after any return.
  std::string().swap(source.bytes);  // the raw bytes are not needed beside the text
  if (!decoded) {
    return std::unexpected(Error{ErrorCode::encoding_detection_failed,
                                 "HOTコードマスターの文字コードを判定できませんでした。",
                                 source.source_file_basename});
  }
  // Lines are counted in the decoded text, not the raw bytes.
  if (count_lines(decoded->text) > file_limits::hot_master_lines) {
    return std::unexpected(Error{ErrorCode::parse_failed,
                                 "HOTコードマスターの行数が多すぎるため読み込めませんでした。",
                                 source.source_file_basename});
  }
  return HotText{std::move(decoded->label), std::move(decoded->text)};
}

void for_each_hot_row(std::string_view text, const std::function<void(const HotCodeEntry&)>& entry,
                      const std::function<void(HotRowSkip)>& skipped) {
  CsvReader reader(text, ',');
  std::vector<std::string_view> record;
  // The first record is the header, whatever it holds. The lenient reading
  // accepts every record of decoded text; only a row too long for any
  // master is refused as unreadable.
  if (!reader.next_lenient(record)) return;
  // A single entry is filled again for each row, so the callback must copy whatever it keeps.
  HotCodeEntry e;
  while (reader.next_lenient(record)) {
    // The length check comes first, so a row that is both too long and too short is reported as
    // unreadable.
    if (record_bytes(record) > file_limits::hot_master_row_bytes) {
      skipped(HotRowSkip::unreadable);
      continue;
    }
    if (record.size() < kHotFieldCount) {
      skipped(HotRowSkip::too_few_columns);
      continue;
    }
    fill_entry(record, e);
    // A row without a HOT code reaches neither callback and gives no warning.
    if (e.hot13.empty()) continue;
    // An infinite, huge, zero or negative package would make every order
    // built on it meaningless, or not a number at all.
    if (!has_usable_package_quantities(e)) {
      skipped(HotRowSkip::bad_quantity);
      continue;
    }
    entry(e);
  }
}

Result<ParsedHotCodeEntries> parse_hot_code_entries(const HotText& text, std::size_t kept) {
  ParsedHotCodeEntries parsed;
  parsed.encoding = text.encoding;
  for_each_hot_row(
      text.text,
      [&](const HotCodeEntry& e) {
        ++parsed.entry_count;
        if (!e.sales_package_unit_code.empty()) ++parsed.sales_package_unit_code_count;
        // With kept 10 and 25 usable rows, entry_count ends at 25 and entries holds the first 10.
        // A kept of 0 keeps none; kAllHotEntries keeps all.
        if (parsed.entries.size() < kept) parsed.entries.push_back(e);
      },
      [&](HotRowSkip skip) { parsed.skipped.push_back(skip); });
  // A text with only a header, or with every row skipped, fails here, and its skip reasons are
  // dropped with the result.
  if (parsed.entry_count == 0) {
    return fail(ErrorCode::parse_failed, "HOTコードマスターから有効な行を取得できませんでした。");
  }
  return parsed;
}

// The source is taken by value because decoding empties its bytes.
Result<ParsedHotCodeEntries> parse_hot_code_entries(HotSourceFile source) {
  auto text = TRY(decode_hot_text(source));
  return parse_hot_code_entries(text);
}

}  // namespace tavrel
