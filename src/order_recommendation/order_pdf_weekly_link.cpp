// The order-list PDF's link to the weekly runs, kept apart so that the
// weekly store can be connected here alone.
#include "app/app_data.hpp"
#include "order_recommendation/order_pdf.hpp"

namespace tavrel {

// TODO: connect the weekly store once it exists:
//   check_run:  app_data_dir(), then read_run(<data>/weekly_cockpit, id),
//               its SafeError handed on as a CommandError;
//   record_pdf: app_data_dir(), then set_output_file_names(<data>/weekly_cockpit,
//               id, no CSV name, the PDF's file name).
// Until then there are no saved runs: a save for a run fails, as for a run
// that does not exist, before any file is written.
WeeklyRunPdfLink weekly_run_pdf_link() {
  return WeeklyRunPdfLink{
      .check_run = [](const std::string&) -> CommandResult<void> {
        auto dir = app_data_dir();
        if (!dir) return std::unexpected(dir.error());
        return command_error(ErrorCode::output_write_failed, "週次在庫を読み込めませんでした。");
      },
      .record_pdf = [](const std::string&, const std::string&) -> CommandResult<void> {
        return command_error(ErrorCode::output_write_failed, "週次在庫を読み込めませんでした。");
      },
  };
}

}  // namespace tavrel
