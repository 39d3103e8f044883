/*
 * Writes order rows as CSV text and saves the text as a new file in a chosen folder. The export
 * path recomputes the recommendation through a prediction step, writes every resulting row, and
 * copies the response's summary, warnings and errors into the result. The text builder is also
 * usable on its own for rows computed elsewhere.
 */
#include "orders/order_csv.hpp"

#include <array>
#include <string>
#include <system_error>
#include <vector>

#include "orders/normalizers.hpp"
#include "orders/order_command.hpp"
#include "platform/export_paths.hpp"
#include "platform/clock.hpp"
#include "platform/csv.hpp"
#include "platform/files.hpp"

namespace tavrel {

namespace {

// Base of every exported file name; the minute stamp and extension are added by
// write_unique_export_file.
constexpr std::string_view kFilePrefix = "tavrel_order_recommendation";

// Header order must match the order of the cells passed to append_csv_row below; the second field
// sets how each cell is written.
constexpr std::array<CsvColumn, 14> kColumns{{
    {"薬剤名", CsvCell::text},
    {"レセ電コード", CsvCell::text},
    {"YJ/個別コード", CsvCell::text},
    {"販売包装単位コード", CsvCell::text},
    {"在庫予測量", CsvCell::number},
    {"現在庫量", CsvCell::number},
    {"差引発注量", CsvCell::number},
    {"推奨包装単位", CsvCell::text},
    {"推奨包装数", CsvCell::number},
    {"推奨発注量", CsvCell::number},
    {"計算理由", CsvCell::text},
    {"警告", CsvCell::text},
    {"生成日時", CsvCell::text},
    {"app_version", CsvCell::text},
}};

}  // namespace

std::string order_recommendation_csv_text(std::span<const OrderRecommendationRow> rows, bool csv_with_bom,
                                          std::uint8_t decimal_places) {
  std::string out;
  // The byte-order mark goes first, before the header line.
  if (csv_with_bom) out += "\xEF\xBB\xBF";
  append_csv_header(out, kColumns);
  // Absent quantities become empty cells. Present ones use the requested decimal places, not the
  // two places of the reason text.
  auto formatted = [&](std::optional<double> value) {
    return value ? format_decimal(*value, decimal_places) : std::string();
  };
  for (const auto& row : rows) {
    std::string yj_codes;
    // All YJ codes share one cell, separated by ";", with none before the first.
    for (std::size_t i = 0; i < row.yj_codes.size(); ++i) yj_codes += (i ? ";" : "") + row.yj_codes[i];
    append_csv_row(out, kColumns,
                   {
                       row.drug_name,
                       row.drug_code,
                       yj_codes,
                       row.sales_package_unit_code ? std::string_view(*row.sales_package_unit_code) : "",
                       formatted(row.forecast_quantity),
                       formatted(row.current_stock_quantity),
                       formatted(row.required_quantity),
                       row.selected_package ? std::string_view(row.selected_package->label) : "",
                       row.recommended_package_count ? std::to_string(*row.recommended_package_count) : "",
                       formatted(row.recommended_order_quantity),
                       row.calculation_reason,
                       row.warning,
                       row.generated_at,
                       row.app_version,
                   });
  }
  return out;
}

Result<std::filesystem::path> write_order_recommendation_csv(const std::filesystem::path& output_dir,
                                                                    std::span<const OrderRecommendationRow> rows,
                                                                    bool csv_with_bom, std::uint8_t decimal_places) {
  std::error_code ec;
  // The error code is only checked indirectly: a missing path, a file, or a failed check all give
  // the same failure, before any text is built.
  if (!std::filesystem::is_directory(output_dir, ec)) {
    return fail(ErrorCode::output_write_failed, "出力先フォルダが見つかりません。");
  }
  const std::string text = order_recommendation_csv_text(rows, csv_with_bom, decimal_places);
  return write_unique_export_file(output_dir, kFilePrefix, "csv", format_local_minute_stamp(now_utc()), text,
                                  "CSVを書き込めませんでした。");
}

Result<OrderRecommendationExportResult> export_order_recommendation_csv_using(
    const OrderRecommendationExportRequest& request, const PredictionStep& predict) {
  // A failed recomputation returns before any file is written.
  auto response = TRY(build_order_recommendation_response(request.recommendation, predict));
  const auto path = TRY(
      write_order_recommendation_csv(request.output_dir, response.rows, request.csv_with_bom, request.decimal_places));
  OrderRecommendationExportResult result;
  // Success follows the response, so a file can be written while success is false because of
  // prediction errors.
  result.success = response.success;
  result.output_csv_path = path.string();
  result.exported_row_count = response.rows.size();
  result.warning_count = response.warnings.size();
  result.error_count = response.errors.size();
  result.summary = std::move(response.summary);
  result.warnings = std::move(response.warnings);
  result.errors = std::move(response.errors);
  return result;
}

Result<OrderRecommendationExportResult> export_order_recommendation_csv(
    OrderRecommendationExportRequest request) {
  // Uses predict_for_order as the prediction step.
  return export_order_recommendation_csv_using(request, predict_for_order);
}

}  // namespace tavrel
