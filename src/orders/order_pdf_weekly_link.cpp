// The order-list PDF's link to the weekly runs, kept apart so that the
// weekly store is connected here alone.
#include "orders/order_pdf.hpp"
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

}  // namespace tavrel
