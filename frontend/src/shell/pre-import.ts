import type { AppSettings, PreImportReadiness } from '../lib/types';

// How many pre-import items are still missing: the drug master path, the
// package master and a stock snapshot. 0 until both the settings and the
// readiness are known, so the badge never flashes a wrong count; an item that
// could not be read is not counted as missing.
export function preImportMissingCount(
  settings: AppSettings,
  settingsLoaded: boolean,
  readiness: PreImportReadiness,
  readinessLoaded: boolean,
): number {
  if (!settingsLoaded || !readinessLoaded) return 0;
  let missing = 0;
  if (settings.drugMasterPath === null || settings.drugMasterPath === '') missing += 1;
  if (readiness.hotMasterReady === false) missing += 1;
  if (readiness.stockReady === false) missing += 1;
  return missing;
}
