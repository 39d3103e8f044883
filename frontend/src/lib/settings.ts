import type { AppSettings } from './types';

export const APP_VERSION = '0.1.8';

// In force until the settings are read, and instead of them when reading fails.
export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
  csvWithBom: true,
  includeQuantityStatsByDefault: false,
  decimalPlaces: 2,
  confirmOverwrite: true,
  checkUpdatesOnStartup: false,
  saveHistory: true,
  includeInputFileNamesInReport: true,
  drugMasterPath: null,
  drugMasterImportedAt: null,
  adoptedMedicineUploadUrl: null,
  deadStockCandidateUploadUrl: null,
});
