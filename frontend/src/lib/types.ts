// The records the back end's commands take and answer, in their JSON form.
// Keys are listed in the order the back end writes them.

export type ErrorCode =
  | 'INVALID_EXTENSION'
  | 'FILE_NOT_FOUND'
  | 'PERMISSION_DENIED'
  | 'ENCODING_DETECTION_FAILED'
  | 'READ_FAILED'
  | 'PARSE_FAILED'
  | 'OUTPUT_WRITE_FAILED'
  | 'UNSAFE_OUTPUT_DETECTED';

export interface CommandError {
  code: ErrorCode;
  message: string;
}

export type WarningCode =
  | 'UNKNOWN_RECORD_TYPE'
  | 'UNKNOWN_ENCODING'
  | 'MISSING_DRUG_CODE'
  | 'MISSING_DRUG_NAME'
  | 'UNSUPPORTED_LINE_FORMAT'
  | 'QUANTITY_STATS_DISABLED'
  | 'FILE_SKIPPED'
  | 'DRUG_MASTER_NOT_CONFIGURED'
  | 'DRUG_MASTER_NOT_FOUND'
  | 'DUPLICATE_DRUG_MERGED'
  | 'SAVED_CONVERSION_DATA_MERGED';

export interface SafeError {
  code: ErrorCode;
  message: string;
  fileName: string | null;
}

export interface SafeWarning {
  code: WarningCode;
  message: string;
  targetName?: string;
  fileName: string | null;
  count: number | null;
}

// ---- Application shell: settings, consent, security

export interface AppSettings {
  csvWithBom: boolean;
  includeQuantityStatsByDefault: boolean;
  decimalPlaces: number;
  confirmOverwrite: boolean;
  checkUpdatesOnStartup: boolean;
  saveHistory: boolean;
  includeInputFileNamesInReport: boolean;
  drugMasterPath: string | null;
  drugMasterImportedAt: string | null;
  adoptedMedicineUploadUrl: string | null;
  deadStockCandidateUploadUrl: string | null;
}

export interface LegalConsentRecord {
  termsVersion: string;
  privacyVersion: string;
  dpaVersion: string;
  acceptedAt: string;
  appVersion: string;
}

export interface LegalConsentAcceptRequest {
  termsVersion: string;
  privacyVersion: string;
  dpaVersion: string;
}

export interface LegalConsentStatus {
  accepted: boolean;
  currentTermsVersion: string;
  currentPrivacyVersion: string;
  currentDpaVersion: string;
  record: LegalConsentRecord | null;
}

export interface AppSecurityStatus {
  localOnly: boolean;
  telemetryEnabled: boolean;
  uploadEnabled: boolean;
  rawReceiptLoggingEnabled: boolean;
  updateCheckEnabled: boolean;
}

// ---- Claims files, saved datasets, adopted-drug export, history

export type SourceKind = 'auto' | 'kokuho' | 'shaho';

export type JudgementPeriod = '期間不明' | '直近1か月' | '直近3か月' | '直近6か月' | 'それ以上';

export interface ReceiptFileValidation {
  fileName: string;
  encoding: string | null;
  lineCount: number;
  processable: boolean;
  warningCount: number;
  errorCount: number;
  recordTypeCounts: Record<string, number>;
  warnings: SafeWarning[];
  errors: SafeError[];
}

export interface ValidationResponse {
  sourceKind: SourceKind;
  totalFiles: number;
  processableFiles: number;
  warningFiles: number;
  blockedFiles: number;
  totalLineCount: number;
  files: ReceiptFileValidation[];
  warnings: SafeWarning[];
  errors: SafeError[];
}

export interface ConversionSummary {
  inputFileCount: number;
  processedFileCount: number;
  totalRecordCount: number;
  extractedDrugCount: number;
  exportedDrugCount: number;
  savedSnapshotCount: number;
  warningCount: number;
  errorCount: number;
  judgementPeriod: JudgementPeriod;
}

export interface ConversionResult {
  success: boolean;
  snapshotId: string | null;
  outputCsvPath: string | null;
  reportPath: string | null;
  exportedDrugCount: number;
  warningCount: number;
  errorCount: number;
  summary: ConversionSummary;
  warnings: SafeWarning[];
  errors: SafeError[];
}

export interface MarketCsvExportArgs {
  filePaths: string[];
  sourceKind: SourceKind;
  outputDir: string;
  includeQuantityStats: boolean;
  csvWithBom: boolean;
  drugMasterPath: string | null;
  savedDatasetIds: string[];
}

export interface ConversionHistoryEntry {
  executedAt: string;
  outputCsvFileName: string;
  processedFileCount: number;
  exportedDrugCount: number;
  warningCount: number;
  judgementPeriod: JudgementPeriod;
  appVersion: string;
}

export interface ReceiptImportSummary {
  newEventCount: number;
  duplicateEventCount: number;
  updatedEventCount: number;
  duplicateFileCount: number;
  coverageStartDate: string | null;
  coverageEndDate: string | null;
  pharmacyVerified: boolean;
}

export interface ReceiptDatasetSummary {
  id: string;
  generatedAt: string;
  source: 'conversion' | 'inventory_prediction';
  judgementPeriod: JudgementPeriod;
  inputFileCount: number;
  processedFileCount: number;
  drugCount: number;
  processedEventCount: number;
  warningCount: number;
  errorCount: number;
  outputCsvFileName: string | null;
  reportFileName: string | null;
  appVersion: string;
  reusableForConversion: boolean;
  reusableForPrediction: boolean;
  importSummary: ReceiptImportSummary | null;
}

export interface StoredInventoryEvent {
  eventIdentityKey: string;
  eventDedupKey: string;
  dispensingDate: string | null;
  receiptMonth: string;
  drugCode: string;
  drugName: string;
  unit: string;
  yjCodes: string[];
  dispensedQuantity: number | null;
  daysSupply: number | null;
  [key: string]: unknown;
}

// The whole stored dataset; the screens read these keys of it.
export interface ReceiptDataset {
  id: string;
  generatedAt: string;
  importSummary: ReceiptImportSummary | null;
  inventoryEvents: StoredInventoryEvent[];
  [key: string]: unknown;
}

// The events of saved datasets as the dead-stock candidates read them
// (get_dead_stock_events): per dataset one list per value with an entry per
// event; drugs, dispensing dates and claims months given by their position in
// the lists beside the datasets. A keyed digest identity is a number (the
// same digest, the same number), any other identity key its text; dedup keys
// come only where the identity key is empty, with the event's position.
export interface DeadStockDrug {
  drugCode: string;
  drugName: string;
  unit: string;
  yjCodes: string[];
}

export interface DeadStockEventColumns {
  id: string;
  generatedAt: string;
  eventIdentityKey: (number | string)[];
  eventDedupKey: [position: number, key: string][];
  dispensingDate: number[];
  receiptMonth: number[];
  drug: number[];
  dispensedQuantity: (number | null)[];
  daysSupply: (number | null)[];
}

export interface DeadStockEvents {
  drugs: DeadStockDrug[];
  dispensingDates: (string | null)[];
  receiptMonths: (string | null)[];
  datasets: DeadStockEventColumns[];
}

// ---- Prediction

export type Confidence = 'high' | 'medium' | 'low' | 'exclude_by_default';

export interface BusinessDays {
  monday: boolean;
  tuesday: boolean;
  wednesday: boolean;
  thursday: boolean;
  friday: boolean;
  saturday: boolean;
  sunday: boolean;
}

export interface InventoryPredictionRequest {
  predictionStartDate: string;
  predictionEndDate: string;
  earlyWindowDays: number;
  lateWindowDays: number;
  historyMonths: number;
  filePaths: string[];
  savedDatasetIds: string[];
  drugMasterPath: string | null;
  businessDayAdjustment: boolean;
  includeAcute: boolean;
  includePrn: boolean;
  includeTopicalOnly: boolean;
  businessDays: BusinessDays;
  safetyFactors: { high: number; medium: number; low: number };
  useApprovedCorrections: boolean;
  useVisitCycleLearning: boolean;
  useApprovedSeasonalCorrections: boolean;
}

export interface PredictionResetResult {
  success: boolean;
  deletedSnapshotCount: number;
  secretKeyRegenerated: boolean;
}

export interface DeadStockCandidateCsvRow {
  medicineCode: string;
  medicineName: string;
  standard: string;
  unit: string;
  lastUsedOn: string;
  daysSinceLastUsed: string;
  monthlyAverageQuantity: string;
  recent3MonthQuantity: string;
  predictedNextUseOn: string;
  daysOverdue: string;
  currentStockQuantity: string;
  stockTurnoverMonths: string;
  estimatedSurplusQuantity: string;
  riskLevel: string;
  candidateReason: string;
  source: string;
}

export interface DeadStockCsvExportRequest {
  outputDir: string;
  csvWithBom: boolean;
  rows: DeadStockCandidateCsvRow[];
}

export interface DeadStockCsvExportResult {
  success: boolean;
  outputCsvPath: string;
  exportedRowCount: number;
}

// ---- Stock CSV import

export interface StockColumnMapping {
  drugName: string | null;
  currentStockQuantity: string | null;
  stockUnit: string | null;
  yjCode: string | null;
  receiptCode: string | null;
  dosageForm: string | null;
  genericName: string | null;
  stockValue: string | null;
  supplier: string | null;
  shelfLocation: string | null;
  lastStockDate: string | null;
}

export interface StockColumnCandidate {
  field: keyof StockColumnMapping;
  label: string;
  required: boolean;
  header: string | null;
  confidence: number;
  reason: string;
}

export interface StockColumnInference {
  headerSignature: string;
  mapping: StockColumnMapping;
  candidates: StockColumnCandidate[];
  warnings: SafeWarning[];
}

export interface StockCsvPreview {
  fileName: string;
  encoding: string;
  delimiter: string;
  delimiterLabel: string;
  headerSignature: string;
  sourceFileHash: string;
  headers: string[];
  rows: Record<string, string>[];
  rowCount: number;
  sampleRowCount: number;
  inference: StockColumnInference;
  warnings: SafeWarning[];
}

export interface SavedStockColumnMapping {
  mappingId: string;
  displayName: string;
  createdAt: string;
  updatedAt: string;
  headerSignature: string;
  columnMapping: StockColumnMapping;
  sourceAppHint: string | null;
  lastUsedAt: string | null;
}

export interface StockColumnMappingSaveRequest {
  displayName: string;
  headerSignature: string;
  columnMapping: StockColumnMapping;
  sourceAppHint: string | null;
}

export interface StockSnapshotImportRequest {
  filePath: string;
  stockAsOfDate: string | null;
  mappingId: string | null;
  columnMapping: StockColumnMapping;
}

export interface StockItem {
  yjCode: string | null;
  receiptCode: string | null;
  drugName: string;
  stockUnit: string;
  currentStockQuantity: number;
  stockValue: number | null;
  [key: string]: unknown;
}

export interface StockSnapshotSummary {
  stockSnapshotId: string;
  importedAt: string;
  stockAsOfDate: string | null;
  sourceFileBasename: string;
  rowCount: number;
  validRowCount: number;
  warningCount: number;
  mappingId: string | null;
  appVersion: string;
}

export interface StockSnapshot extends StockSnapshotSummary {
  sourceFileHash: string;
  items: StockItem[];
  warnings: SafeWarning[];
}

export interface StockSnapshotImportResult {
  success: boolean;
  snapshot: StockSnapshot;
  summary: StockSnapshotSummary;
}

// ---- Package master

export interface HotCodeEntry {
  hot13: string;
  hot7: string;
  companyCode: string;
  dispensingCode: string;
  distributionCode: string;
  janCode: string;
  drugPriceCode: string;
  individualDrugCode: string;
  receiptCodes: string[];
  announcedName: string;
  brandName: string;
  receiptDrugName: string;
  standardUnit: string;
  packageForm: string;
  packageUnitQuantity: string;
  packageUnitUnit: string;
  packageTotalQuantity: string;
  packageTotalUnit: string;
  category: string;
  manufacturer: string;
  seller: string;
  updateCategory: string;
  updatedOn: string;
  salesPackageUnitCode: string;
}

export interface HotCodeMasterSummary {
  importedAt: string;
  sourceFileBasename: string;
  sourceFileHash: string;
  encoding: string;
  entryCount: number;
  salesPackageUnitCodeCount: number;
  appVersion: string;
}

export interface HotCodeMasterPreview {
  sourceFileBasename: string;
  selectedInnerFileName: string | null;
  sourceFileHash: string;
  encoding: string;
  entryCount: number;
  salesPackageUnitCodeCount: number;
  sampleEntries: HotCodeEntry[];
  warnings: SafeWarning[];
}

export interface HotCodeMasterImportResult {
  success: boolean;
  summary: HotCodeMasterSummary;
  warnings: SafeWarning[];
}

// ---- Orders

export interface OrderPackageCandidate {
  packageKey: string;
  label: string;
  packageUnitQuantity: number | null;
  packageUnitUnit: string | null;
  packageTotalQuantity: number | null;
  packageTotalUnit: string | null;
  packageQuantity: number;
  packageUnit: string;
  packageForm: string;
  salesPackageUnitCode: string | null;
  hot13: string;
  individualDrugCode: string;
  receiptCodes: string[];
  unitMatches: boolean;
  preferred: boolean;
}

export interface OrderRecommendationRow {
  drugKey: string;
  drugCode: string;
  yjCodes: string[];
  drugName: string;
  unit: string;
  confidence: Confidence;
  forecastQuantity: number;
  currentStockQuantity: number | null;
  currentStockUnit: string | null;
  currentStockValue: number | null;
  requiredQuantity: number;
  recommendedPackageCount: number | null;
  recommendedOrderQuantity: number | null;
  selectedPackage: OrderPackageCandidate | null;
  packageCandidates: OrderPackageCandidate[];
  salesPackageUnitCode: string | null;
  formula: string;
  matchReason: string;
  calculationReason: string;
  warning: string;
  generatedAt: string;
  appVersion: string;
}

export interface OrderRecommendationPdfSaveRequest {
  outputDir: string;
  // A Uint8Array goes to the back end as the same list of numbers.
  pdfBytes: number[] | Uint8Array;
  weeklyCockpitRunId: string | null;
}

export interface OrderRecommendationPdfExportResult {
  success: boolean;
  outputPdfPath: string | null;
  outputPdfFileName: string;
  byteCount: number;
  generatedAt: string;
}

// ---- Data quality and forecast review (as a weekly run carries them)

export type DataQualitySeverity = 'info' | 'warning' | 'blocking';

export interface DataQualityIssue {
  code: string;
  severity: DataQualitySeverity;
  message: string;
  count: number;
  months: string[];
}

export interface InventoryDataQualityReport {
  status: DataQualitySeverity;
  expectedMonths: string[];
  availableMonths: string[];
  issues: DataQualityIssue[];
}

export type ForecastReviewStatus =
  | 'shortfall_tendency'
  | 'appropriate'
  | 'excess_tendency'
  | 'actual_none'
  | 'not_evaluable'
  | 'in_progress';

export interface ForecastReviewRow {
  drugCode: string;
  yjCodes: string[];
  drugName: string;
  unit: string;
  predictedDemandQuantity: number;
  minimumStockQuantity: number;
  actualDispensedQuantity: number | null;
  differenceQuantity: number | null;
  differenceRate: number | null;
  confidence: Confidence;
  baseSafetyFactor: number;
  status: ForecastReviewStatus;
  state: 'evaluated' | 'provisional' | 'not_yet_evaluable';
  reason: string;
  correctionProposal: Record<string, unknown> | null;
  approvedMultiplier: number | null;
}

// ---- Weekly cockpit

export type WeeklyCockpitGroup = 'order_now' | 'needs_review' | 'no_action';
export type WeeklyCockpitDecisionStatus = 'pending' | 'approved' | 'skipped';

export interface WeeklyCockpitConditions {
  predictionStartDate: string;
  predictionEndDate: string;
  earlyWindowDays: number;
  lateWindowDays: number;
  historyMonths: number;
  highCostOrderAmountThreshold: number;
  stockSnapshotId: string;
  stockSnapshotImportedAt: string;
  stockSnapshotAsOfDate: string | null;
}

export interface WeeklyCockpitForecastReviewSummary {
  evaluatedPeriodId: string | null;
  shortfallCount: number;
  appropriateCount: number;
  excessCount: number;
  actualNoneCount: number;
  correctionProposalCount: number;
}

export interface WeeklyCockpitGroupSummary {
  orderNowCount: number;
  needsReviewCount: number;
  noActionCount: number;
  approvedCount: number;
  skippedCount: number;
}

export interface WeeklyCockpitDecision {
  status: WeeklyCockpitDecisionStatus;
  selectedPackageKey: string | null;
  updatedAt: string;
}

export interface WeeklyCockpitRow {
  order: OrderRecommendationRow;
  group: WeeklyCockpitGroup;
  reasons: string[];
  seasonal: boolean;
  firstCandidate: boolean;
  estimatedOrderAmount: number | null;
  decision: WeeklyCockpitDecision;
}

export interface WeeklyCockpitRun {
  id: string;
  generatedAt: string;
  appVersion: string;
  conditions: WeeklyCockpitConditions;
  importSummary: ReceiptImportSummary;
  dataQuality: InventoryDataQualityReport;
  forecastReview: WeeklyCockpitForecastReviewSummary;
  forecastReviewRows: ForecastReviewRow[];
  summary: WeeklyCockpitGroupSummary;
  rows: WeeklyCockpitRow[];
  outputCsvFileName: string | null;
  outputPdfFileName: string | null;
}

export interface WeeklyCockpitRunRequest {
  prediction: InventoryPredictionRequest;
  stockSnapshotId: string | null;
  highCostOrderAmountThreshold: number;
}

export interface WeeklyCockpitDecisionInput {
  drugKey: string;
  status: WeeklyCockpitDecisionStatus;
  selectedPackageKey?: string | null;
}

export interface WeeklyCockpitDecisionUpdateRequest {
  runId: string;
  decisions: WeeklyCockpitDecisionInput[];
}

export interface WeeklyCockpitCsvExportRequest {
  runId: string;
  outputDir: string;
  csvWithBom: boolean;
  decimalPlaces: number;
}

export interface WeeklyCockpitCsvExportResult {
  success: boolean;
  outputCsvPath: string;
  exportedRowCount: number;
}

// ---- Shell

// Null where the stored data could not be read: neither ready nor missing.
export interface PreImportReadiness {
  hotMasterReady: boolean | null;
  stockReady: boolean | null;
}
