// The order-list PDF's link to the weekly runs, kept apart so that the
// weekly store is connected here alone.
#include "order_recommendation/order_pdf.hpp"
#include "weekly_cockpit/weekly_store.hpp"

namespace tavrel {

WeeklyRunPdfLink weekly_run_pdf_link() {
  return WeeklyRunPdfLink{
      .check_run = [](const std::string& id) -> CommandResult<void> {
        auto folder = weekly_cockpit_dir();
        if (!folder) return std::unexpected(folder.error());
        if (auto run = read_run(*folder, id); !run) return std::unexpected(to_command_error(run.error()));
        return {};
      },
      .record_pdf = [](const std::string& id, const std::string& file_name) -> CommandResult<void> {
        auto folder = weekly_cockpit_dir();
        if (!folder) return std::unexpected(folder.error());
        auto run = set_output_file_names(*folder, id, std::nullopt, file_name);
        if (!run) return std::unexpected(to_command_error(run.error()));
        return {};
      },
  };
}

}  // namespace tavrel
