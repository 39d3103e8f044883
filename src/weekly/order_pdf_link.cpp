/*
 * Links saving the order PDF to the stored weekly runs. check_run reads the run so that a missing
 * or unreadable run fails before the PDF is written, and record_pdf stores the file name on the
 * run. Both find the folder on each call.
 */
#include "weekly/order_pdf_link.hpp"

#include "weekly/weekly_store.hpp"

namespace tavrel {

WeeklyRunPdfLink weekly_run_pdf_link() {
  return WeeklyRunPdfLink{
      .check_run = [](const std::string& id) -> Result<void> {
        auto folder = TRY(weekly_cockpit_dir());
        TRY(read_run(folder, id));
        return {};
      },
      .record_pdf = [](const std::string& id, const std::string& file_name) -> Result<void> {
        auto folder = TRY(weekly_cockpit_dir());
        TRY(set_output_file_names(folder, id, std::nullopt, file_name));
        return {};
      },
  };
}

Result<OrderRecommendationPdfExportResult> save_order_recommendation_pdf(OrderRecommendationPdfSaveRequest request) {
  return save_order_recommendation_pdf_using(request, weekly_run_pdf_link());
}

}  // namespace tavrel
