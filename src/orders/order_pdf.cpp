/*
 * Saves PDF bytes produced elsewhere as a new export file. When the request names a weekly run,
 * the run is checked before writing, and the file name is recorded on the run afterwards through
 * the injected WeeklyRunPdfLink.
 */
#include "orders/order_pdf.hpp"

#include <string_view>
#include <system_error>

#include "platform/export_paths.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"

namespace tavrel {

Result<std::filesystem::path> write_order_recommendation_pdf(const std::filesystem::path& output_dir,
                                                                    std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  if (!std::filesystem::is_directory(output_dir, ec)) {
    return fail(ErrorCode::output_write_failed, "出力先フォルダが見つかりません。");
  }
  // A view over the caller's bytes, with no copy.
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Empty or non-PDF data is rejected before any file is created.
  if (!data.starts_with("%PDF")) {
    return fail(ErrorCode::output_write_failed, "PDFデータを保存できませんでした。");
  }
  return write_unique_export_file(output_dir, "tavrel_order_recommendation", "pdf",
                                  format_local_minute_stamp(now_utc()), data, "PDFを書き込めませんでした。");
}

Result<OrderRecommendationPdfExportResult> save_order_recommendation_pdf_using(
    const OrderRecommendationPdfSaveRequest& request, const WeeklyRunPdfLink& weekly_runs) {
  const auto& run_id = request.weekly_cockpit_run_id;
  // A run that cannot be read stops the save before any file exists.
  if (run_id) {
    TRY(weekly_runs.check_run(*run_id));
  }
  auto path = TRY(write_order_recommendation_pdf(request.output_dir, request.pdf_bytes));
  const std::string file_name = path.filename().string();
  // The PDF stays in its folder even when the run cannot take its name.
  if (run_id) {
    // If recording fails, the error is returned even though the file has been written.
    TRY(weekly_runs.record_pdf(*run_id, file_name));
  }
  OrderRecommendationPdfExportResult result;
  result.success = true;
  result.output_pdf_path = path.string();
  result.output_pdf_file_name = file_name;
  result.byte_count = request.pdf_bytes.size();
  // The time of saving, not the time the PDF was drawn.
  result.generated_at = now_rfc3339();
  return result;
}

}  // namespace tavrel
