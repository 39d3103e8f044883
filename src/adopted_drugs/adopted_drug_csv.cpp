/*
 * Turns adopted-drug rows into marketplace CSV bytes (optional byte-order mark, a three-column
 * header, one line per row) and writes them into an existing folder under a unique name stamped
 * with the local minute.
 */
#include "adopted_drugs/adopted_drug_csv.hpp"

#include <array>
#include <cstdio>

#include "platform/clock.hpp"
#include "platform/csv.hpp"
#include "platform/export_paths.hpp"
#include "platform/files.hpp"

namespace tavrel {

namespace {

// Every column is text: names, codes and the shelf index all come from
// outside.
constexpr std::array<CsvColumn, 3> kMarketColumns{{
    {"drug_name", CsvCell::text},
    {"yj_codes", CsvCell::text},
    {"INDEX", CsvCell::text},
}};

}  // namespace

std::string market_csv_bytes(const std::vector<AdoptedDrugRow>& rows, bool with_bom) {
  std::string out;
  if (with_bom) out += "\xEF\xBB\xBF";
  append_csv_header(out, kMarketColumns);
  std::string yj;
  for (const auto& row : rows) {
    yj.clear();
    // Codes are joined with ';' and nothing goes before the first, so codes A then B give "A;B"
    // and a row without codes gets an empty cell.
    for (const auto& code : row.yj_codes) {
      if (!yj.empty()) yj += ';';
      yj += code;
    }
    append_csv_row(out, kMarketColumns, {row.drug_name, yj, row.index});
  }
  return out;
}

Result<std::filesystem::path> write_market_csv(const std::filesystem::path& folder,
                                                                 const std::vector<AdoptedDrugRow>& rows,
                                                                 bool with_bom) {
  std::error_code ec;
  // When is_directory fails, the error code is ignored and it answers false, so the write stops
  // here before any bytes are built.
  if (!std::filesystem::is_directory(folder, ec)) {
    return std::unexpected(Error{ErrorCode::output_write_failed, "出力先フォルダが見つかりません。", std::nullopt});
  }
  // A failed write removes the partial file.
  return write_unique_export_file(folder, kMarketCsvPrefix, "csv", format_local_minute_stamp(now_utc()),
                                  market_csv_bytes(rows, with_bom), "CSVを書き込めませんでした。");
}

}  // namespace tavrel
