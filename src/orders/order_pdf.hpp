// Storing the order-list PDF that the window draws: the bytes are checked to
// start like a PDF and written unchanged into a new file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "records/errors.hpp"
#include "orders/order_records.hpp"

namespace tavrel {

// Writes a new file "tavrel_order_recommendation_<local minute>.pdf" (or a
// numbered variant) into an existing folder; never replaces a file.
Result<std::filesystem::path> write_order_recommendation_pdf(const std::filesystem::path& output_dir,
                                                                    std::span<const std::uint8_t> bytes);

// What saving a PDF for a saved weekly run asks of the weekly store: the run
// is read before anything is written, and the PDF's file name is recorded
// on it afterwards.
struct WeeklyRunPdfLink {
  std::function<Result<void>(const std::string& run_id)> check_run;
  std::function<Result<void>(const std::string& run_id, const std::string& pdf_file_name)> record_pdf;
};

Result<OrderRecommendationPdfExportResult> save_order_recommendation_pdf_using(
    const OrderRecommendationPdfSaveRequest& request, const WeeklyRunPdfLink& weekly_runs);

}  // namespace tavrel
