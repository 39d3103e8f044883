import { isConsentCurrent } from '../lib/consent';
import type { LegalConsentStatus } from '../lib/types';
import type { AppUpdate } from '../lib/updater';

export interface StartupUpdateInputs {
  settingsLoaded: boolean;
  checkUpdatesOnStartup: boolean;
  consent: LegalConsentStatus | null;
}

export function startupCheckDue(inputs: StartupUpdateInputs): boolean {
  return inputs.settingsLoaded && inputs.checkUpdatesOnStartup && isConsentCurrent(inputs.consent);
}

// Starts the start-up update check when it is due and answers the function
// that cancels it. The shell cancels whenever the consent, the setting or
// settingsLoaded changes, so a late answer is dropped; failures and "no
// update" show nothing.
export function startStartupUpdateCheck(
  inputs: StartupUpdateInputs,
  check: () => Promise<AppUpdate | null>,
  onFound: (update: AppUpdate) => void,
): () => void {
  if (!startupCheckDue(inputs)) return () => {};
  let cancelled = false;
  check().then(
    (update) => {
      if (!cancelled && update) onFound(update);
    },
    () => {},
  );
  return () => {
    cancelled = true;
  };
}

export function startupUpdateNoticeText(version: string): string {
  return `新しいバージョン ${version} が利用できます。`;
}
