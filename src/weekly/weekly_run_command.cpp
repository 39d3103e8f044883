#include "weekly/weekly_run_command.hpp"

#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>


#include "package_master/hot_code_master.hpp"
#include "data_quality/data_quality_command.hpp"
#include "forecast_review/forecast_review_commands.hpp"
#include "prediction/predict_command.hpp"
#include "prediction/snapshot_store.hpp"
#include "seasonality/seasonal_corrections.hpp"
#include "seasonality/seasonality_shares.hpp"
#include "orders/order_command.hpp"
#include "orders/order_computation.hpp"
#include "orders/preferred_packages.hpp"
#include "platform/executor.hpp"
#include "platform/spans.hpp"
#include "platform/text.hpp"
#include "claims/claims_intake.hpp"
#include "records/app_data.hpp"
#include "claims/dataset_storage.hpp"
#include "claims/patient_key.hpp"
#include "stock_import/snapshot.hpp"
#include "weekly/earlier_runs.hpp"
#include "weekly/weekly_assembly.hpp"
#include "weekly/weekly_run_times.hpp"
#include "weekly/weekly_saved_datasets.hpp"
#include "weekly/weekly_store.hpp"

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

// The week's claims files and the drug master, for the input check and the
// prediction.
struct WeeklyClaims {
  ClaimsDrugMaster drug_master;
  std::optional<ClaimsIntake> intake;
  std::optional<data_quality::QualityClaims> quality;  // of `intake`
};

struct StockChoice {
  fs::path dir;
  std::optional<stock_import::StockSnapshotSummary> chosen;
};

// What the orders are built from besides the prediction, indexed for
// matching while the prediction runs. The indexes refer to the stock and the
// package master, whose storage stays where it is when the inputs move.
struct OrderInputs {
  stock_import::StockSnapshot stock;
  OrderPackageSources packages;
  std::optional<OrderMatchIndexes> indexes;
};

Result<OrderInputs> read_order_inputs(const StockChoice& choice) {
  auto stock = TRY(stock_import::read_stock_snapshot(choice.dir, choice.chosen->stock_snapshot_id));
  auto packages = TRY(read_order_package_sources());
  OrderInputs inputs{std::move(stock), std::move(packages), std::nullopt};
  inputs.indexes.emplace(inputs.stock, inputs.packages.master ? &*inputs.packages.master : nullptr);
  return inputs;
}

// What the review and the seasonality take of the saved datasets after the
// prediction.
struct DatasetsAfter {
  std::optional<ReceiptImportSummary> import_summary;
  std::optional<forecast_review::ReviewEvents> review_events;  // merged and indexed ahead of the review
  std::vector<seasonality::SeasonalityShare> shares;          // each dataset's, in listing order
};

// The datasets after the prediction: when it stored one dataset more, the
// newest, only that one is read whole, the review's events made of it and
// the columns of the others (`merged_columns`, given up for them), and every
// other dataset's seasonality share is the index's. Without those columns,
// the review's events are the merge made before the prediction
// (`merged_before`) with the new dataset's merged onto it. What is read whole
// is taken from and kept in `wholes`. The import statistics are those of the
// dataset the prediction stored, if any: the newest one the run did not know
// before, the first of equal times as the listing orders them. With
// `seasonal_months`, the shares kept in the index hold those months alone.
Result<DatasetsAfter> read_datasets_after(const WeeklySavedDatasets& before,
                                          std::optional<StoredEventColumns>& merged_columns,
                                          const StoredEventRefs* merged_before, WholeDatasets& wholes,
                                          const std::set<std::string, std::less<>>& known_ids,
                                          const fs::path& datasets_dir,
                                          const std::optional<seasonality::AnalysisMonths>& seasonal_months) {
  auto again = TRY(before.read_again());
  DatasetsAfter after;
  after.review_events = before.take_review_events_for(again, merged_columns, wholes);
  const bool columns = after.review_events.has_value();
  std::optional<StoredEventRefs> merged;
  if (!columns && merged_before) merged = before.merged_events_of(*merged_before, again, wholes);
  auto datasets = TRY(columns ? again.heads() : again.all(wholes));
  const ReceiptDataset* stored_now = nullptr;
  StoredEventLists events;
  for (const auto& shared : datasets) {
    const ReceiptDataset& dataset = *shared;
    const auto source = again.source_of(dataset);
    std::optional<seasonality::SeasonalityShare> kept;
    if (source) kept = seasonality::kept_dataset_file_share(source->path, source->identity, seasonal_months);
    if (!kept || !columns) {
      auto read = TRY(again.events_of(dataset, wholes));
      events.push_back(read);
      if (!kept) {
        kept = source ? seasonality::dataset_file_share(source->path, source->identity, read)
                      : seasonality::seasonality_share(read);
      }
    }
    after.shares.push_back(std::move(*kept));
    if (known_ids.contains(dataset.id)) continue;
    if (stored_now == nullptr || stored_now->generated_at < dataset.generated_at) stored_now = &dataset;
  }
  seasonality::prune_dataset_shares(datasets_dir);
  if (stored_now) after.import_summary = stored_now->import_summary;
  if (merged) {
    after.review_events.emplace(*merged);
  } else if (!columns) {
    after.review_events.emplace(events);
  }
  return after;
}

}  // namespace

Result<WeeklyCockpitRun> run_weekly_cockpit(WeeklyCockpitRunRequest request) {
  // The steps that read only what the user chose or what is small start at
  // once beside the update, and are joined where the update in order would
  // have taken them: a failure of one still comes after every failure before
  // it and before every one after it. What earlier weeks stored is read
  // through the store index, which holds what the update takes of each
  // stored file, so that only what is new since is read whole.
  using S = WeeklyRunStep;

  // 1. The earlier runs, only for the drugs they already asked to order.
  auto runs_dir = TRY(weekly_cockpit_dir());
  auto earlier = TRY(timed(S::earlier_runs, [&] { return earlier_order_candidates(runs_dir); }));

  // 4. The stock snapshots, listed beside the datasets.
  auto stock_choice =
      start_task(S::stock_listing, [requested = request.stock_snapshot_id]() -> Result<StockChoice> {
        auto dir = TRY(stock_import::stock_snapshot_dir());
        auto listed = TRY(stock_import::list_stock_snapshots(dir));
        return StockChoice{dir, choose_stock_snapshot(listed, requested)};
      });

  // 3. The week's claims files, taken in once beside the datasets for the
  // input check and the prediction alike, with the drug master loaded once
  // for both. Ahead of the check the key is only read: the check makes it
  // when there is none yet, and takes the files in then.
  auto claims_ahead = start_task(S::claims_ahead, [prediction = request.prediction] {
    WeeklyClaims claims;
    claims.drug_master = load_claims_drug_master(prediction.drug_master_path);
    if (auto key = existing_secret_key()) {
      claims.intake = take_in_claims(prediction.file_paths, *key, claims.drug_master.master, IntakeEvents::with);
      claims.quality = data_quality::quality_claims_of(*claims.intake, claims.drug_master);
    }
    return claims;
  });

  // 2. The saved claims datasets: the prediction reuses every one that allows
  // it, whatever the screen sent. One reading serves the listing, the input
  // check and the prediction, and the merge of every dataset's events, made
  // here once as columns, serves the input check, the prediction and the
  // review. The datasets any step reads whole are kept in `wholes` for the
  // steps after it.
  std::optional<WeeklySavedDatasets> saved_before;
  WholeDatasets wholes;
  std::optional<StoredEventColumns> merged_columns;
  std::set<std::string, std::less<>> known_dataset_ids;
  fs::path datasets_dir;
  TRY(timed(S::saved_datasets, [&]() -> Result<void> {
    datasets_dir = TRY(receipt_dataset_dir());
    saved_before = TRY(WeeklySavedDatasets::read(datasets_dir));
    merged_columns = saved_before->merged_event_columns(wholes);
    return {};
  }));
  request.prediction.saved_dataset_ids.clear();
  for (const auto& dataset : saved_before->listing()) {
    known_dataset_ids.insert(dataset.id);
    if (dataset.reusable_for_prediction) request.prediction.saved_dataset_ids.push_back(dataset.id);
  }

  // 3. Data quality. Without columns, the merge of the datasets' events is
  // made here, and kept for the review.
  WeeklyClaims claims;
  std::optional<StoredEventRefs> merged_events;
  auto quality = TRY(timed(S::data_quality, [&]() -> Result<data_quality::InventoryDataQualityReport> {
    if (!merged_columns) merged_events = saved_before->merged_events(wholes);
    auto quality_inputs =
        TRY(saved_before->for_quality(request.prediction.saved_dataset_ids, merged_columns ? &*merged_columns : nullptr,
                                      merged_events ? &*merged_events : nullptr, wholes));
    claims = claims_ahead.take();
    auto key = TRY(load_or_create_secret_key());
    if (!claims.intake || claims.intake->key != key) {
      claims.intake = take_in_claims(request.prediction.file_paths, key, claims.drug_master.master, IntakeEvents::with);
      claims.quality.reset();
    }
    if (!claims.quality) claims.quality = data_quality::quality_claims_of(*claims.intake, claims.drug_master);
    auto report = data_quality::analyze_inventory_data_quality_over(request.prediction, quality_inputs, *claims.intake,
                                                                    std::move(*claims.quality));
    claims.quality.reset();
    return report;
  }));
  if (quality.status == data_quality::DataQualitySeverity::blocking) {
    for (const auto& issue : quality.issues) {
      if (issue.severity == data_quality::DataQualitySeverity::blocking) {
        return fail(ErrorCode::parse_failed, issue.message);
      }
    }
    return fail(ErrorCode::parse_failed, kQualityBlockedMessage);
  }

  // 4. The stock snapshot.
  const auto stock = TRY(stock_choice.take());
  if (!stock.chosen) return fail(ErrorCode::parse_failed, kNoStockMessage);
  const stock_import::StockSnapshotSummary chosen = *stock.chosen;
  auto snapshot_dir = TRY(inventory_prediction_snapshot_dir());

  // 6. What the orders are built from, read beside the prediction.
  auto order_inputs = start_task(S::order_inputs, [&stock] { return read_order_inputs(stock); });
  // 5. The prediction, stored as the prediction command stores it.
  std::vector<std::string> store_failures;
  auto prediction = TRY(timed(S::prediction, [&] {
    const auto columns = saved_before->for_prediction(merged_columns ? &*merged_columns : nullptr, wholes);
    return predict_inventory_over(request.prediction, [&] { return saved_before->all(wholes); }, &store_failures,
                                  columns ? &*columns : nullptr,
                                  TakenClaims{std::move(claims.drug_master), std::move(*claims.intake)});
  }));
  if (!prediction.success) {
    if (!prediction.errors.empty()) return fail(ErrorCode::parse_failed, prediction.errors.front().message);
    return fail(ErrorCode::parse_failed, kPredictionFailedMessage);
  }
  // A week whose claims or prediction could not be kept is not done: the run
  // shows no warnings, so going on would hide that the coming weeks miss
  // this week's dispensing. Made again, the run stores what is missing.
  if (!store_failures.empty()) return fail(ErrorCode::output_write_failed, store_failures.front());

  // 7. Orders in whole packages, beside the review.
  auto inputs = TRY(order_inputs.take());
  auto orders = start_task(S::orders, [&] {
    const OrderRecommendationRequest order_request{
        .prediction = request.prediction,
        .stock_snapshot_id = chosen.stock_snapshot_id,
        .selected_package_overrides = {},
    };
    auto built = build_order_recommendations(order_request, prediction.rows, prediction.warnings,
                                             prediction.errors, *inputs.indexes, inputs.packages.usual,
                                             kAppVersion);
    inputs = {};
    return built;
  });

  // 8. Forecast review (it already sees this prediction) and seasonality,
  // over one reading of the saved datasets (the one just stored included),
  // side by side.
  // The seasonality looks at the twelve months before its target alone: of
  // the shares kept, only those months are read.
  const auto seasonal_target = seasonality::seasonal_target_start(request.prediction.prediction_start_date);
  std::optional<seasonality::AnalysisMonths> seasonal_months;
  if (seasonal_target) seasonal_months = seasonality::analysis_months(*seasonal_target);
  std::optional<DatasetsAfter> after = TRY(timed(S::datasets_after, [&] {
    return read_datasets_after(*saved_before, merged_columns, merged_events ? &*merged_events : nullptr, wholes,
                               known_dataset_ids, datasets_dir, seasonal_months);
  }));
  // Every step that takes the datasets' events has taken them.
  merged_columns.reset();
  merged_events.reset();
  wholes = {};
  auto seasonality = start_task(S::seasonality, [&]() -> Result<seasonality::SeasonalityAnalysisResponse> {
    const Date target = TRY(seasonal_target);
    std::vector<const seasonality::SeasonalityShare*> in_order;
    for (const auto& share : after->shares) in_order.push_back(&share);
    return seasonality::get_seasonality_analysis_of_shares(in_order, target);
  });
  // Only the newest evaluated period goes into the run.
  auto review = TRY(timed(S::forecast_review, [&] {
    return forecast_review::get_newest_evaluated_review(snapshot_dir, *after->review_events);
  }));
  auto seasonal = TRY(seasonality.take());
  DrugTextSet seasonal_codes;
  for (const auto& profile : seasonal.profiles) {
    if (profile.high_seasonality) seasonal_codes.insert(profile.drug_code);
  }
  std::optional<ReceiptImportSummary> import_summary = std::move(after->import_summary);
  after.reset();
  if (!import_summary) import_summary = fallback_import_summary(quality);

  // 9. The run, saved beside the earlier ones.
  return timed(S::saving, [&]() -> Result<WeeklyCockpitRun> {
    auto run = build_weekly_cockpit_run(request, orders.take(), std::move(quality), review,
                                        std::move(*import_summary), seasonal_codes, earlier,
                                        WeeklyStockSnapshotRef{
                                            .id = chosen.stock_snapshot_id,
                                            .imported_at = chosen.imported_at,
                                            .as_of_date = chosen.stock_as_of_date,
                                        },
                                        kAppVersion);
    TRY(save_new_run(runs_dir, run));
    return run;
  });
}

}  // namespace tavrel
