// One wrapper per back-end command the screens call. Each passes its
// parameters under the command's argument keys and returns the bridge's
// promise as it is: no retry, cache, time-out or change of the result.
import { invokeCommand } from './bridge';
import type {
  AppSecurityStatus,
  AppSettings,
  ConversionHistoryEntry,
  ConversionResult,
  DeadStockCsvExportRequest,
  DeadStockEvents,
  DeadStockCsvExportResult,
  HotCodeMasterImportResult,
  HotCodeMasterPreview,
  HotCodeMasterSummary,
  LegalConsentAcceptRequest,
  LegalConsentStatus,
  MarketCsvExportArgs,
  OrderRecommendationPdfExportResult,
  OrderRecommendationPdfSaveRequest,
  PredictionResetResult,
  ReceiptDataset,
  ReceiptDatasetSummary,
  SavedStockColumnMapping,
  SourceKind,
  StockColumnMappingSaveRequest,
  StockCsvPreview,
  StockSnapshot,
  StockSnapshotImportRequest,
  StockSnapshotImportResult,
  StockSnapshotSummary,
  ValidationResponse,
  WeeklyCockpitCsvExportRequest,
  WeeklyCockpitCsvExportResult,
  WeeklyCockpitDecisionUpdateRequest,
  WeeklyCockpitRun,
  WeeklyCockpitRunRequest,
} from './types';

// ---- Application shell

export const getLegalConsent = () => invokeCommand<LegalConsentStatus>('get_legal_consent');

export const acceptLegalConsent = (request: LegalConsentAcceptRequest) =>
  invokeCommand<LegalConsentStatus>('accept_legal_consent', { request });

export const getSettings = () => invokeCommand<AppSettings>('get_settings');

export const updateSettings = (settings: AppSettings) => invokeCommand<AppSettings>('update_settings', { settings });

export const revealInFinder = (path: string) => invokeCommand<null>('reveal_in_finder', { path });
// Shown when the file manager could not be opened and the failure has no words of its own.
export const REVEAL_FAILED_TEXT = 'ファイルの場所を開けませんでした。';

export const openAdoptedMedicineUploadPage = (url: string | null) =>
  invokeCommand<string>('open_adopted_medicine_upload_page', { url });

export const openDeadStockCandidateUploadPage = (url: string | null) =>
  invokeCommand<string>('open_dead_stock_candidate_upload_page', { url });

export const openDrugMasterDownloadPage = () => invokeCommand<null>('open_drug_master_download_page');

export const openHotCodeDownloadPage = () => invokeCommand<null>('open_hot_code_download_page');

export const openHotCodeZipDownload = () => invokeCommand<null>('open_hot_code_zip_download');

export const getAppSecurityStatus = () => invokeCommand<AppSecurityStatus>('get_app_security_status');

// ---- Claims files, saved datasets, history

export const validateReceiptFiles = (filePaths: string[], sourceKind: SourceKind) =>
  invokeCommand<ValidationResponse>('validate_receipt_files', { filePaths, sourceKind });

export const anonymizeAndExportMarketCsv = (args: MarketCsvExportArgs) =>
  invokeCommand<ConversionResult>('anonymize_and_export_market_csv', {
    filePaths: args.filePaths,
    sourceKind: args.sourceKind,
    outputDir: args.outputDir,
    includeQuantityStats: args.includeQuantityStats,
    csvWithBom: args.csvWithBom,
    drugMasterPath: args.drugMasterPath,
    savedDatasetIds: args.savedDatasetIds,
  });

export const getReceiptDatasets = () => invokeCommand<ReceiptDatasetSummary[]>('get_receipt_datasets');

export const getReceiptDataset = (id: string) => invokeCommand<ReceiptDataset>('get_receipt_dataset', { id });

export const getDeadStockEvents = (datasetIds: string[]) =>
  invokeCommand<DeadStockEvents>('get_dead_stock_events', { datasetIds });

export const deleteReceiptDataset = (id: string) => invokeCommand<null>('delete_receipt_dataset_command', { id });

export const getConversionHistory = () => invokeCommand<ConversionHistoryEntry[]>('get_conversion_history');

export const clearConversionHistory = () => invokeCommand<null>('clear_conversion_history');

// ---- Prediction

export const resetInventoryPredictionData = (regenerateKey: boolean) =>
  invokeCommand<PredictionResetResult>('reset_inventory_prediction_data', { regenerateKey });

export const exportDeadStockCandidatesCsv = (request: DeadStockCsvExportRequest) =>
  invokeCommand<DeadStockCsvExportResult>('export_dead_stock_candidates_csv', { request });

// ---- Stock CSV import

export const previewStockCsv = (filePath: string) => invokeCommand<StockCsvPreview>('preview_stock_csv', { filePath });

export const listStockColumnMappings = () =>
  invokeCommand<SavedStockColumnMapping[]>('list_stock_column_mappings_command');

export const saveStockColumnMapping = (request: StockColumnMappingSaveRequest) =>
  invokeCommand<SavedStockColumnMapping>('save_stock_column_mapping_command', { request });

export const importStockSnapshot = (request: StockSnapshotImportRequest) =>
  invokeCommand<StockSnapshotImportResult>('import_stock_snapshot_command', { request });

export const getStockSnapshots = () => invokeCommand<StockSnapshotSummary[]>('get_stock_snapshots');

export const getStockSnapshot = (id: string) => invokeCommand<StockSnapshot>('get_stock_snapshot', { id });

export const deleteStockSnapshot = (id: string) => invokeCommand<null>('delete_stock_snapshot_command', { id });

// ---- Package master and orders

export const previewHotCodeMaster = (filePath: string) =>
  invokeCommand<HotCodeMasterPreview>('preview_hot_code_master_command', { filePath });

export const importHotCodeMaster = (filePath: string) =>
  invokeCommand<HotCodeMasterImportResult>('import_hot_code_master_command', { filePath });

export const getHotCodeMasterSummary = () =>
  invokeCommand<HotCodeMasterSummary | null>('get_hot_code_master_summary_command');

export const saveOrderRecommendationPdf = (request: OrderRecommendationPdfSaveRequest) =>
  invokeCommand<OrderRecommendationPdfExportResult>('save_order_recommendation_pdf', { request });

// ---- Weekly cockpit

export const runWeeklyCockpit = (request: WeeklyCockpitRunRequest) =>
  invokeCommand<WeeklyCockpitRun>('run_weekly_cockpit', { request });

export const getLatestWeeklyCockpit = () => invokeCommand<WeeklyCockpitRun | null>('get_latest_weekly_cockpit');

export const updateWeeklyCockpitDecisions = (request: WeeklyCockpitDecisionUpdateRequest) =>
  invokeCommand<WeeklyCockpitRun>('update_weekly_cockpit_decisions', { request });

export const deleteWeeklyCockpitRun = (id: string) => invokeCommand<null>('delete_weekly_cockpit_run', { id });

export const exportWeeklyCockpitCsv = (request: WeeklyCockpitCsvExportRequest) =>
  invokeCommand<WeeklyCockpitCsvExportResult>('export_weekly_cockpit_csv', { request });
