#include "package_master/hot_parse.hpp"

#include "platform/file_limits.hpp"
#include "platform/text.hpp"
#include "platform/encoding.hpp"

namespace tavrel {

namespace {

// Columns of the edition with sales package unit codes.
constexpr std::size_t kHotFieldCount = 25;

HotCodeEntry entry_from_record(const CsvRecord& r) {
  HotCodeEntry e;
  e.hot13 = cell(r, 0);
  e.hot7 = cell(r, 1);
  e.company_code = cell(r, 2);
  e.dispensing_code = cell(r, 3);
  e.distribution_code = cell(r, 4);
  e.jan_code = cell(r, 5);
  e.drug_price_code = cell(r, 6);
  e.individual_drug_code = cell(r, 7);
  for (std::size_t column : {8, 9}) {
    std::string code = cell(r, column);
    if (!code.empty()) e.receipt_codes.push_back(std::move(code));
  }
  e.announced_name = cell(r, 10);
  e.brand_name = cell(r, 11);
  e.receipt_drug_name = cell(r, 12);
  e.standard_unit = cell(r, 13);
  e.package_form = cell(r, 14);
  e.package_unit_quantity = cell(r, 15);
  e.package_unit_unit = cell(r, 16);
  e.package_total_quantity = cell(r, 17);
  e.package_total_unit = cell(r, 18);
  e.category = cell(r, 19);
  e.manufacturer = cell(r, 20);
  e.seller = cell(r, 21);
  e.update_category = cell(r, 22);
  e.updated_on = cell(r, 23);
  e.sales_package_unit_code = cell(r, 24);
  return e;
}

SafeWarning skipped_row(std::string_view message) {
  return SafeWarning{WarningCode::file_skipped, std::string(message), {}, {}, {}};
}

}  // namespace

std::string cell(const CsvRecord& record, std::size_t index) {
  if (index >= record.size()) return {};
  return std::string(trim_unicode(record[index]));
}

Result<ParsedHotCodeEntries> parse_hot_code_entries(const HotSourceFile& source) {
  auto decoded = decode_bytes(source.bytes);
  if (!decoded) {
    return std::unexpected(Error{ErrorCode::encoding_detection_failed,
                                     "HOTコードマスターの文字コードを判定できませんでした。",
                                     source.source_file_basename});
  }
  if (count_lines(decoded->text) > file_limits::master_lines) {
    return std::unexpected(Error{ErrorCode::parse_failed,
                                     "HOTコードマスターの行数が多すぎるため読み込めませんでした。",
                                     source.source_file_basename});
  }
  ParsedHotCodeEntries parsed;
  parsed.encoding = decoded->label;
  const auto records = parse_csv_text(decoded->text, ',');
  // The first record is the header, whatever it holds. The record reader
  // accepts every record of decoded text, so no row is skipped as unreadable.
  for (std::size_t i = 1; i < records.size(); ++i) {
    const CsvRecord& record = records[i];
    if (record.size() < kHotFieldCount) {
      parsed.warnings.push_back(skipped_row("HOTコードマスターで列数が不足している行をスキップしました。"));
      continue;
    }
    HotCodeEntry entry = entry_from_record(record);
    if (entry.hot13.empty()) continue;
    parsed.entries.push_back(std::move(entry));
  }
  if (parsed.entries.empty()) {
    return fail(ErrorCode::parse_failed, "HOTコードマスターから有効な行を取得できませんでした。");
  }
  return parsed;
}

}  // namespace tavrel
