import type { StoredRead } from '../lib/stored-read';
import type { AppSettings, PreImportReadiness } from '../lib/types';

// How many pre-import items are known to be missing: the drug master path, the
// package master and a stock snapshot. An item that could not be read (settings
// that could not be read, a null readiness) is not counted: it may be there.
export function preImportMissingCount(settings: StoredRead<AppSettings> | null, readiness: PreImportReadiness): number {
  let missing = 0;
  if (settings?.ok && (settings.value.drugMasterPath === null || settings.value.drugMasterPath === '')) missing += 1;
  if (readiness.hotMasterReady === false) missing += 1;
  if (readiness.stockReady === false) missing += 1;
  return missing;
}
