#include "weekly_cockpit/weekly_run_command.hpp"

#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "hot_code_master/hot_code_master.hpp"
#include "inventory_prediction/data_quality_command.hpp"
#include "inventory_prediction/forecast_review_commands.hpp"
#include "inventory_prediction/predict_command.hpp"
#include "inventory_prediction/snapshot_store.hpp"
#include "inventory_prediction/seasonal_corrections.hpp"
#include "order_recommendation/order_computation.hpp"
#include "order_recommendation/preferred_packages.hpp"
#include "platform/text.hpp"
#include "receipt/dataset_storage.hpp"
#include "stock_import/snapshot.hpp"
#include "weekly_cockpit/weekly_assembly.hpp"
#include "weekly_cockpit/weekly_run_times.hpp"
#include "weekly_cockpit/weekly_saved_datasets.hpp"
#include "weekly_cockpit/weekly_store.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kQualityBlockedMessage = "入力データを確認してから週次更新を実行してください。";
constexpr std::string_view kNoStockMessage =
    "現在庫CSVが未インポートです。事前インポートで現在庫CSVを取り込んでください。";
constexpr std::string_view kPredictionFailedMessage = "週次在庫の需要予測を実行できませんでした。";
constexpr std::string_view kDuplicateFileIssue = "DUPLICATE_RECEIPT_FILE";

// The requested snapshot by its exact id, else the one imported last (the
// later listed on equal times); none when nothing fits.
std::optional<stock_import::StockSnapshotSummary> choose_stock_snapshot(
    const std::vector<stock_import::StockSnapshotSummary>& listed, const std::optional<std::string>& requested) {
  if (requested && !is_blank(*requested)) {
    for (const auto& entry : listed) {
      if (entry.stock_snapshot_id == *requested) return entry;
    }
    return std::nullopt;
  }
  const stock_import::StockSnapshotSummary* newest = nullptr;
  for (const auto& entry : listed) {
    if (newest == nullptr || !(entry.imported_at < newest->imported_at)) newest = &entry;
  }
  if (newest == nullptr) return std::nullopt;
  return *newest;
}

ReceiptImportSummary fallback_import_summary(const data_quality::InventoryDataQualityReport& report) {
  ReceiptImportSummary summary;
  summary.pharmacy_verified = true;
  for (const auto& issue : report.issues) {
    if (issue.code == kDuplicateFileIssue) {
      summary.duplicate_file_count = issue.count;
      break;
    }
  }
  return summary;
}

}  // namespace

CommandResult<WeeklyCockpitRun> run_weekly_cockpit(WeeklyCockpitRunRequest request) {
  enter_weekly_run_step(WeeklyRunStep::earlier_runs);
  // 1. The earlier runs, only for the drugs they already asked to order.
  auto runs_dir = weekly_cockpit_dir();
  if (!runs_dir) return std::unexpected(runs_dir.error());
  DrugTextSet previous_keys;
  std::mutex previous_keys_guard;
  auto visited = visit_runs_side_by_side(*runs_dir, [&](WeeklyCockpitRun&& run) {
    auto keys = previous_drug_keys(std::span<const WeeklyCockpitRun>(&run, 1));
    const std::scoped_lock lock(previous_keys_guard);
    previous_keys.merge(keys);
  });
  if (!visited) return std::unexpected(to_command_error(visited.error()));

  enter_weekly_run_step(WeeklyRunStep::saved_datasets);
  // 2. The saved claims datasets: the prediction reuses every one that allows
  // it, whatever the screen sent. One reading serves the listing, the input
  // check and the prediction.
  auto datasets_dir = receipt_dataset_dir();
  if (!datasets_dir) return std::unexpected(datasets_dir.error());
  auto saved_before = WeeklySavedDatasets::read(*datasets_dir);
  if (!saved_before) return std::unexpected(saved_before.error());
  std::set<std::string, std::less<>> known_dataset_ids;
  request.prediction.saved_dataset_ids.clear();
  for (const auto& dataset : saved_before->listing()) {
    known_dataset_ids.insert(dataset.id);
    if (dataset.reusable_for_prediction) request.prediction.saved_dataset_ids.push_back(dataset.id);
  }

  enter_weekly_run_step(WeeklyRunStep::data_quality);
  // 3. Data quality.
  auto quality_inputs = saved_before->for_quality(request.prediction.saved_dataset_ids);
  if (!quality_inputs) return std::unexpected(quality_inputs.error());
  auto quality = data_quality::analyze_inventory_data_quality_over(request.prediction, *quality_inputs);
  quality_inputs = {};
  if (!quality) return std::unexpected(quality.error());
  if (quality->status == data_quality::DataQualitySeverity::blocking) {
    for (const auto& issue : quality->issues) {
      if (issue.severity == data_quality::DataQualitySeverity::blocking) {
        return command_error(ErrorCode::parse_failed, issue.message);
      }
    }
    return command_error(ErrorCode::parse_failed, kQualityBlockedMessage);
  }

  enter_weekly_run_step(WeeklyRunStep::stock_listing);
  // 4. The stock snapshot.
  auto stock_dir = stock_import::stock_snapshot_dir();
  if (!stock_dir) return std::unexpected(stock_dir.error());
  auto listed_stock = stock_import::list_stock_snapshots(*stock_dir);
  if (!listed_stock) return std::unexpected(to_command_error(listed_stock.error()));
  const auto chosen = choose_stock_snapshot(*listed_stock, request.stock_snapshot_id);
  if (!chosen) return command_error(ErrorCode::parse_failed, kNoStockMessage);

  // The stored snapshots are read for the review beside the prediction (the
  // one the prediction adds is read when the review needs it). The package
  // master is not: its reading needs as much memory as the prediction.
  auto snapshot_dir = inventory_prediction_snapshot_dir();
  if (!snapshot_dir) return std::unexpected(snapshot_dir.error());
  forecast_review::ReviewSnapshotPrefetch review_snapshots(*snapshot_dir);

  enter_weekly_run_step(WeeklyRunStep::prediction);
  // 5. The prediction, stored as the prediction command stores it.
  auto prediction = predict_inventory_over(request.prediction, [&] { return saved_before->take_all(); });
  saved_before = {};
  if (!prediction) return std::unexpected(prediction.error());
  if (!prediction->success) {
    if (!prediction->errors.empty()) return command_error(ErrorCode::parse_failed, prediction->errors.front().message);
    return command_error(ErrorCode::parse_failed, kPredictionFailedMessage);
  }

  enter_weekly_run_step(WeeklyRunStep::order_inputs);
  // 6. What the orders are built from; a package master that does not read
  // only means there is none.
  auto stock = stock_import::read_stock_snapshot(*stock_dir, chosen->stock_snapshot_id);
  if (!stock) return std::unexpected(to_command_error(stock.error()));
  auto master_path = hot_code_master_path();
  if (!master_path) return std::unexpected(master_path.error());
  std::optional<HotCodeMaster> master;
  if (auto read = read_hot_code_master(*master_path)) master = std::move(*read);
  auto usual_path = preferred_order_packages_path();
  if (!usual_path) return std::unexpected(usual_path.error());
  auto usual = read_preferred_order_packages(*usual_path);
  if (!usual) return std::unexpected(usual.error());

  enter_weekly_run_step(WeeklyRunStep::orders);
  // 7. Orders in whole packages.
  const OrderRecommendationRequest order_request{
      .prediction = request.prediction,
      .stock_snapshot_id = chosen->stock_snapshot_id,
      .selected_package_overrides = {},
  };
  auto orders = build_order_recommendations(order_request, prediction->rows, prediction->warnings, prediction->errors,
                                            *stock, master ? &*master : nullptr, *usual, kWeeklyAppVersion);

  enter_weekly_run_step(WeeklyRunStep::datasets_after);
  // 8. Forecast review (it already sees this prediction) and seasonality,
  // over one reading of the saved datasets, the one just stored included.
  auto datasets_after = load_all_receipt_datasets(*datasets_dir);
  if (!datasets_after) return std::unexpected(datasets_after.error());
  // The import statistics of the dataset the prediction stored, if any: the
  // newest one the run did not know before, the first of equal times as the
  // listing orders them.
  std::optional<ReceiptImportSummary> import_summary;
  const ReceiptDataset* stored_now = nullptr;
  StoredEventLists saved_events;  // each dataset's events where they lie, in listing order
  for (const auto& dataset : *datasets_after) {
    saved_events.emplace_back(dataset.inventory_events);
    if (known_dataset_ids.contains(dataset.id)) continue;
    if (stored_now == nullptr || stored_now->generated_at < dataset.generated_at) stored_now = &dataset;
  }
  if (stored_now) import_summary = stored_now->import_summary;

  enter_weekly_run_step(WeeklyRunStep::forecast_review);
  auto review = forecast_review::get_forecast_review_over(review_snapshots, saved_events);
  if (!review) return std::unexpected(review.error());
  enter_weekly_run_step(WeeklyRunStep::seasonality);
  auto seasonality = seasonality::get_seasonality_analysis_over(saved_events, request.prediction.prediction_start_date);
  if (!seasonality) return std::unexpected(seasonality.error());
  saved_events = {};
  datasets_after = {};
  DrugTextSet seasonal_codes;
  for (const auto& profile : seasonality->profiles) {
    if (profile.high_seasonality) seasonal_codes.insert(profile.drug_code);
  }
  if (!import_summary) import_summary = fallback_import_summary(*quality);

  enter_weekly_run_step(WeeklyRunStep::saving);
  // 9. The run, saved beside the earlier ones.
  auto run = build_weekly_cockpit_run(request, std::move(orders), std::move(*quality), *review,
                                      std::move(*import_summary), seasonal_codes, previous_keys,
                                      WeeklyStockSnapshotRef{
                                          .id = chosen->stock_snapshot_id,
                                          .imported_at = chosen->imported_at,
                                          .as_of_date = chosen->stock_as_of_date,
                                      },
                                      kWeeklyAppVersion);
  if (auto saved = save_run(*runs_dir, run); !saved) return std::unexpected(to_command_error(saved.error()));
  return run;
}

}  // namespace tavrel
