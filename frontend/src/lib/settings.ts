import { version } from '../../package.json';
import type { AppSettings } from './types';

// The program's version: the page's package carries the build's (a test of
// the back end checks that the two agree).
export const APP_VERSION: string = version;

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
