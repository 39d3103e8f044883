// The two answers the shell needs before it can show anything (the consent
// and the settings) are asked for as soon as the page's code runs, before
// React's first render and paint, so that the round trip to the back end
// overlaps them instead of following them.
import { getLegalConsent, getSettings } from '../lib/commands';
import type { AppSettings, LegalConsentStatus } from '../lib/types';

export interface StartupReads {
  consent: Promise<LegalConsentStatus>;
  settings: Promise<AppSettings>;
}

let asked: StartupReads | null = null;

function ask(): StartupReads {
  return { consent: getLegalConsent(), settings: getSettings() };
}

export function askStartupReads(): void {
  asked ??= ask();
}

// The reads asked for at start, once; later callers (a remount) ask again.
export function takeStartupReads(): StartupReads {
  const reads = asked ?? ask();
  asked = null;
  return reads;
}
