// The command table: every command the front end can call, bound to the
// operation of the area that owns it, in one fixed order. Names without a row
// are answered as unknown commands.
#include "commands/command_binding.hpp"

// The application shell's own commands
#include "commands/legal_consent.hpp"
#include "commands/links.hpp"
#include "commands/security.hpp"

// Shared records
#include "records/settings.hpp"

// Claims files and saved datasets
#include "claims/dataset_storage.hpp"
#include "claims/dead_stock_events.hpp"
#include "claims/validation.hpp"

// Adopted-drug export and its history
#include "adopted_drugs/adopted_drug_export.hpp"
#include "adopted_drugs/export_history.hpp"
#include "adopted_drugs/export_snapshots.hpp"

// Inventory prediction
#include "prediction/dead_stock_export.hpp"
#include "prediction/predict_command.hpp"
#include "prediction/prediction_commands.hpp"

// Forecast review
#include "prediction/forecast_corrections.hpp"
#include "forecast_review/forecast_review_commands.hpp"

// Seasonality
#include "seasonality/seasonal_corrections.hpp"

// Data quality
#include "data_quality/data_quality_command.hpp"

// Stock import
#include "stock_import/import_pipeline.hpp"
#include "stock_import/mapping.hpp"
#include "stock_import/preview.hpp"
#include "stock_import/snapshot.hpp"

// Package master
#include "package_master/hot_import.hpp"

// Orders
#include "orders/order_command.hpp"
#include "orders/order_csv.hpp"
#include "orders/preferred_packages.hpp"

// Weekly cockpit and the business-data reset
#include "weekly/order_pdf_link.hpp"
#include "weekly/reset.hpp"
#include "weekly/weekly_commands.hpp"
#include "weekly/weekly_run_command.hpp"

namespace tavrel {

namespace {

// Every other row reads or writes a store the resets clear, and so holds the
// data folder's lock shared while it runs.
constexpr DataFolderUse no_stores = DataFolderUse::none;
// Taken by the two reset rows only; run_row passes each row's use to hold_data_folder before
// reading its answer, and no_stores rows pass none.
constexpr DataFolderUse clears_stores = DataFolderUse::exclusive;

}  // namespace

std::span<const CommandRow> command_table() {
  static const std::vector<CommandRow> rows = {
      command<&validate_receipt_files, no_stores>("validate_receipt_files", {"filePaths", "sourceKind"}),
      command<&anonymize_and_export_market_csv>("anonymize_and_export_market_csv",
                                                {"filePaths", "sourceKind", "outputDir", "includeQuantityStats",
                                                 "csvWithBom", "drugMasterPath", "savedDatasetIds"}),
      command<&get_conversion_snapshots, no_stores>("get_conversion_snapshots"),
      command<&get_conversion_snapshot, no_stores>("get_conversion_snapshot", {"id"}),
      command<&delete_conversion_snapshot_command, no_stores>("delete_conversion_snapshot_command", {"id"}),
      command<&get_receipt_datasets>("get_receipt_datasets"),
      command<&get_receipt_dataset>("get_receipt_dataset", {"id"}),
      command<&get_dead_stock_events>("get_dead_stock_events", {"datasetIds"}),
      command<&delete_receipt_dataset_command>("delete_receipt_dataset_command", {"id"}),
      command<&clear_receipt_datasets_command>("clear_receipt_datasets_command"),
      command<&reset_business_diagnosis_data, clears_stores>("reset_business_diagnosis_data"),
      command<&predict_inventory>("predict_inventory", {"request"}),
      command<&export_inventory_prediction_csv>("export_inventory_prediction_csv", {"request"}),
      command<&get_inventory_prediction_snapshots>("get_inventory_prediction_snapshots"),
      command<&get_inventory_prediction_snapshot>("get_inventory_prediction_snapshot", {"id"}),
      command<&delete_inventory_prediction_snapshot>("delete_inventory_prediction_snapshot", {"id"}),
      command<&reset_inventory_prediction_data, clears_stores>("reset_inventory_prediction_data", {"regenerateKey"}),
      command<&forecast_review::get_forecast_review>("get_forecast_review"),
      command<&forecast_review::approve_forecast_correction>("approve_forecast_correction", {"request"}),
      command<&forecast_review::clear_forecast_corrections_command>("clear_forecast_corrections_command"),
      command<&data_quality::analyze_inventory_data_quality>("analyze_inventory_data_quality", {"request"}),
      command<&seasonality::get_seasonality_analysis>("get_seasonality_analysis", {"predictionStartDate"}),
      command<&seasonality::approve_seasonal_correction>("approve_seasonal_correction", {"request"}),
      command<&seasonality::delete_seasonal_correction>("delete_seasonal_correction", {"drugCode"}),
      command<&get_conversion_history, no_stores>("get_conversion_history"),
      command<&clear_conversion_history, no_stores>("clear_conversion_history"),
      command<&stock_import::preview_stock_csv, no_stores>("preview_stock_csv", {"filePath"}),
      command<&stock_import::infer_stock_csv_columns, no_stores>("infer_stock_csv_columns",
                                                                 {"headers", "sampleRows", "headerSignature"}),
      command<&stock_import::save_stock_column_mapping_command, no_stores>("save_stock_column_mapping_command",
                                                                           {"request"}),
      command<&stock_import::list_stock_column_mappings_command, no_stores>("list_stock_column_mappings_command"),
      command<&stock_import::import_stock_snapshot_command>("import_stock_snapshot_command", {"request"}),
      command<&stock_import::get_stock_snapshots>("get_stock_snapshots"),
      command<&stock_import::get_stock_snapshot>("get_stock_snapshot", {"id"}),
      command<&stock_import::delete_stock_snapshot_command>("delete_stock_snapshot_command", {"id"}),
      command<&preview_hot_code_master_command, no_stores>("preview_hot_code_master_command", {"filePath"}),
      command<&import_hot_code_master_command, no_stores>("import_hot_code_master_command", {"filePath"}),
      command<&get_hot_code_master_summary_command, no_stores>("get_hot_code_master_summary_command"),
      command<&predict_order_recommendations>("predict_order_recommendations", {"request"}),
      command<&export_order_recommendation_csv>("export_order_recommendation_csv", {"request"}),
      command<&export_dead_stock_candidates_csv>("export_dead_stock_candidates_csv", {"request"}),
      command<&save_order_recommendation_pdf>("save_order_recommendation_pdf", {"request"}),
      command<&save_preferred_order_package_command, no_stores>("save_preferred_order_package_command",
                                                                {"request"}),
      command<&get_preferred_order_packages_command, no_stores>("get_preferred_order_packages_command"),
      command<&get_legal_consent, no_stores>("get_legal_consent"),
      command<&accept_legal_consent, no_stores>("accept_legal_consent", {"request"}),
      command<&get_settings, no_stores>("get_settings"),
      command<&update_settings, no_stores>("update_settings", {"settings"}),
      command<&reveal_in_finder, no_stores>("reveal_in_finder", {"path"}),
      command<&open_adopted_medicine_upload_page, no_stores>("open_adopted_medicine_upload_page", {"url"}),
      command<&open_dead_stock_candidate_upload_page, no_stores>("open_dead_stock_candidate_upload_page", {"url"}),
      command<&open_drug_master_download_page, no_stores>("open_drug_master_download_page"),
      command<&open_hot_code_download_page, no_stores>("open_hot_code_download_page"),
      command<&open_hot_code_zip_download, no_stores>("open_hot_code_zip_download"),
      command<&get_app_security_status, no_stores>("get_app_security_status"),
      command<&run_weekly_cockpit>("run_weekly_cockpit", {"request"}),
      command<&get_latest_weekly_cockpit>("get_latest_weekly_cockpit"),
      command<&update_weekly_cockpit_decisions>("update_weekly_cockpit_decisions", {"request"}),
      command<&delete_weekly_cockpit_run>("delete_weekly_cockpit_run", {"id"}),
      command<&export_weekly_cockpit_csv>("export_weekly_cockpit_csv", {"request"}),
  };
  // The span views the static vector, so it stays valid after the call, and every call sees the
  // same rows, which callers cannot change.
  return rows;
}

}  // namespace tavrel
