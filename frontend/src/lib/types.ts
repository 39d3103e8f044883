// The records the back end's commands answer, in their JSON form.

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

export interface SafeWarning {
  code: string;
  message: string;
  targetName?: string | null;
  fileName?: string | null;
  count?: number | null;
}

export interface ConversionHistoryEntry {
  executedAt: string;
  outputCsvFileName: string;
  processedFileCount: number;
  exportedDrugCount: number;
  warningCount: number;
  judgementPeriod: string;
  appVersion: string;
}
