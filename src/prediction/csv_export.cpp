/*
 * Turns InventoryPredictionRow values into CSV text and writes that text as a new export file.
 * build_inventory_prediction_csv emits the header from kColumns, then one line per row, formatting
 * each field to text in the same order as the columns. write_inventory_prediction_csv checks the
 * folder, builds the whole file in memory and passes it to write_unique_export_file with a local
 * minute stamp.
 */
#include "prediction/csv_export.hpp"

#include <array>
#include <charconv>

#include "records/error_conversion.hpp"
#include "platform/export_paths.hpp"
#include "platform/clock.hpp"
#include "platform/csv.hpp"
#include "platform/files.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFilePrefix = "tavrel_inventory_prediction";

// Sets the column order and each cell's kind. The values given to append_csv_row must list exactly
// these 17 fields in this order.
constexpr std::array<CsvColumn, 17> kColumns{{
    {"drug_code", CsvCell::text},
    {"yj_codes", CsvCell::text},
    {"drug_name", CsvCell::text},
    {"unit", CsvCell::text},
    {"predicted_demand_quantity", CsvCell::number},
    {"minimum_stock_quantity", CsvCell::number},
    {"confidence", CsvCell::text},
    {"predicted_patient_count", CsvCell::number},
    {"predicted_episode_count", CsvCell::number},
    {"prediction_method", CsvCell::text},
    {"inherited_days_supply", CsvCell::number},
    {"recent_usage_buffer_quantity", CsvCell::number},
    {"minimum_stock_basis", CsvCell::text},
    {"main_reason", CsvCell::text},
    {"warning", CsvCell::text},
    {"generated_at", CsvCell::text},
    {"app_version", CsvCell::text},
}};

// Joins the codes with ';' and leaves no trailing separator; an empty list gives an empty cell.
std::string joined_codes(const std::vector<std::string>& codes) {
  std::string out;
  for (const auto& code : codes) {
    if (!out.empty()) out += ';';
    out += code;
  }
  return out;
}

}  // namespace

std::string format_fixed_decimal(double value, std::uint8_t places) {
  // to_chars prints from the exact binary value and rounds a true tie to
  // even, independent of the locale. The largest double has 309 integer
  // digits; 255 decimals and a sign fit beside them.
  std::array<char, 640> buffer;
  // For example, 0.125 with 2 places gives "0.12" (an exact tie rounded to even), and 2.5 with 0
  // places gives "2".
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                 static_cast<int>(places));
  // On a formatting error the cell is left empty.
  if (ec != std::errc()) return {};
  return std::string(buffer.data(), end);
}

std::string_view csv_minimum_stock_basis(MinimumStockBasis basis) {
  if (basis == MinimumStockBasis::recent30d_one_week_buffer) return "recent_30d_one_week_buffer";
  return enum_name(basis);
}

std::string build_inventory_prediction_csv(std::span<const InventoryPredictionRow> rows, bool with_bom,
                                           std::uint8_t decimal_places) {
  std::string out;
  // The UTF-8 byte-order mark goes before the header.
  if (with_bom) out += "\xEF\xBB\xBF";
  append_csv_header(out, kColumns);
  for (const auto& row : rows) {
    // An absent inherited_days_supply becomes an empty cell. Both decimal columns use the same
    // decimal_places.
    append_csv_row(out, kColumns,
                   {
                       row.drug_code,
                       joined_codes(row.yj_codes),
                       row.drug_name,
                       row.unit,
                       format_fixed_decimal(row.predicted_demand_quantity, decimal_places),
                       std::to_string(row.minimum_stock_quantity),
                       enum_name(row.confidence),
                       std::to_string(row.predicted_patient_count),
                       std::to_string(row.predicted_episode_count),
                       enum_name(row.prediction_method),
                       row.inherited_days_supply ? std::to_string(*row.inherited_days_supply) : std::string(),
                       format_fixed_decimal(row.recent_usage_buffer_quantity, decimal_places),
                       csv_minimum_stock_basis(row.minimum_stock_basis),
                       row.main_reason,
                       row.warning,
                       row.generated_at,
                       row.app_version,
                   });
  }
  return out;
}

Result<fs::path> write_inventory_prediction_csv(const fs::path& output_dir,
                                                         std::span<const InventoryPredictionRow> rows, bool with_bom,
                                                         std::uint8_t decimal_places) {
  std::error_code ec;
  // With an error_code, is_directory returns false instead of throwing. A missing path and a
  // failed check therefore both end as output_write_failed, before any bytes are built.
  if (!fs::is_directory(output_dir, ec)) {
    return fail(ErrorCode::output_write_failed, "出力先フォルダが見つかりません。");
  }
  const auto bytes = build_inventory_prediction_csv(rows, with_bom, decimal_places);
  return write_unique_export_file(output_dir, kFilePrefix, "csv", format_local_minute_stamp(now_utc()), bytes,
                                  "CSVを書き込めませんでした。");
}

}  // namespace tavrel
