#include "weekly/weekly_commands.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "records/app_data.hpp"
#include "records/error_conversion.hpp"
#include "weekly/reset.hpp"
#include "prediction/snapshot_store.hpp"
#include "orders/order_computation.hpp"
#include "orders/order_csv.hpp"
#include "package_master/package_quantity.hpp"
#include "platform/clock.hpp"
#include "platform/text_decoding.hpp"
#include "claims/dataset_storage.hpp"
#include "weekly/earlier_runs.hpp"
#include "weekly/weekly_assembly.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kResetDatasetFolder = "receipt_datasets";
constexpr std::string_view kResetPredictionFolder = "inventory_predictions";

// ceil(max(required, 0) / package), held in 64 bits and saturating.
std::uint64_t package_count(double required_quantity, double package_quantity) {
  const double required = std::isnan(required_quantity) ? 0.0 : std::max(required_quantity, 0.0);
  const double count = std::ceil(required / package_quantity);
  if (!(count < 18446744073709551616.0)) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(count);
}

// Takes the chosen candidate over as the row's package when the order offers
// it. The figures that follow from the package go with it: the count, the
// quantity, the sentence that names them and the amount they cost, so that
// the weekly CSV never prints one package's count beside another's reason.
// The group and its reasons stay as the run classified them.
void choose_package(WeeklyCockpitRow& row, const std::string& package_key) {
  auto& order = row.order;
  for (const auto& candidate : order.package_candidates) {
    if (candidate.package_key != package_key) continue;
    order.selected_package = candidate;
    order.sales_package_unit_code = candidate.sales_package_unit_code;
    // A run stored before package quantities were held to a real package's
    // range may offer one no order can be counted in.
    if (is_usable_package_quantity(candidate.package_quantity) && candidate.unit_matches) {
      const auto count = package_count(order.required_quantity, candidate.package_quantity);
      order.recommended_package_count = count;
      order.recommended_order_quantity = candidate.package_quantity * static_cast<double>(count);
    } else {
      order.recommended_package_count.reset();
      order.recommended_order_quantity.reset();
    }
    order.calculation_reason = calculation_reason(order);
    row.estimated_order_amount = estimated_order_amount(order);
    return;
  }
}

Result<fs::path> runs_folder() { return weekly_cockpit_dir(); }

}  // namespace

Result<WeeklyCockpitRun> update_decisions(const fs::path& folder,
                                                     const WeeklyCockpitDecisionUpdateRequest& request) {
  TRY(run_path(folder, request.run_id));
  // Decisions of the window and of the driver on other rows of the same run
  // must all land: the run is read and rewritten by one process at a time.
  auto lock = TRY(lock_runs(folder));
  auto run = read_run(folder, request.run_id);
  if (!run) return run;
  const std::string now = now_rfc3339();
  std::map<std::string_view, const WeeklyCockpitDecisionInput*> inputs;
  for (const auto& input : request.decisions) inputs[input.drug_key] = &input;  // the last one wins

  for (auto& row : run->rows) {
    auto found = inputs.find(row.order.drug_key);
    if (found == inputs.end()) continue;
    const auto& input = *found->second;
    if (input.status == WeeklyCockpitDecisionStatus::approved && row.group == WeeklyCockpitGroup::no_action) continue;
    row.decision.status = input.status;
    row.decision.selected_package_key = input.selected_package_key;
    row.decision.updated_at = now;
    if (input.selected_package_key) choose_package(row, *input.selected_package_key);
  }
  run->summary = count_weekly_rows(run->rows);
  TRY(write_run(folder, *run));
  return run;
}

std::vector<OrderRecommendationRow> approved_order_rows(const WeeklyCockpitRun& run) {
  std::vector<OrderRecommendationRow> orders;
  for (const auto& row : run.rows) {
    if (row.decision.status == WeeklyCockpitDecisionStatus::approved) orders.push_back(row.order);
  }
  return orders;
}

Result<std::optional<WeeklyCockpitRun>> get_latest_weekly_cockpit() {
  auto folder = TRY(runs_folder());
  return latest_listed_run(folder);
}

Result<WeeklyCockpitRun> update_weekly_cockpit_decisions(WeeklyCockpitDecisionUpdateRequest request) {
  auto folder = TRY(runs_folder());
  return update_decisions(folder, request);
}

Result<void> delete_weekly_cockpit_run(std::string id) {
  auto folder = TRY(runs_folder());
  TRY(delete_run(folder, id));
  return {};
}

Result<WeeklyCockpitCsvExportResult> export_weekly_cockpit_csv(WeeklyCockpitCsvExportRequest request) {
  auto folder = TRY(runs_folder());
  auto run = TRY(read_run(folder, request.run_id));
  const auto orders = approved_order_rows(run);
  if (orders.empty()) return fail(ErrorCode::parse_failed, "CSVに出力する承認済みの発注薬がありません。");
  const auto written =
      TRY(write_order_recommendation_csv(request.output_dir, orders, request.csv_with_bom, request.decimal_places));

  std::string file_name = "unknown";
  const fs::path base = written.filename();
  if (!base.empty() && is_valid_utf8(base.native())) file_name = base.native();
  TRY(set_output_file_names(folder, request.run_id, file_name, std::nullopt));
  return WeeklyCockpitCsvExportResult{
      .success = true,
      .output_csv_path = decode_utf8_lossy(written.native()).text,
      .exported_row_count = orders.size(),
  };
}

Result<std::uint64_t> reset_business_diagnosis_data() {
  auto data = TRY(app_data_dir());
  auto datasets = TRY(clear_receipt_datasets(data / kResetDatasetFolder));
  auto snapshots = TRY(clear_prediction_snapshots(data / kResetPredictionFolder));
  TRY(clear_approved_correction_files());
  auto folder = TRY(runs_folder());
  auto runs = TRY(clear_runs(folder));
  return datasets + snapshots + runs;
}

}  // namespace tavrel
