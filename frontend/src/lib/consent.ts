import type { LegalConsentAcceptRequest, LegalConsentStatus } from './types';

// The document versions this build asks the user to accept; the back end
// refuses any other.
export const CURRENT_DOCUMENT_VERSIONS: Readonly<LegalConsentAcceptRequest> = Object.freeze({
  termsVersion: 'tavrel_orrin_terms_2026_07_01',
  privacyVersion: 'tavrel_orrin_privacy_2026_07_01',
  dpaVersion: 'tavrel_orrin_dpa_2026_07_01',
});

export function isConsentCurrent(status: LegalConsentStatus | null | undefined): boolean {
  if (!status || !status.accepted || !status.record) return false;
  const { record } = status;
  return (
    record.termsVersion === CURRENT_DOCUMENT_VERSIONS.termsVersion &&
    record.privacyVersion === CURRENT_DOCUMENT_VERSIONS.privacyVersion &&
    record.dpaVersion === CURRENT_DOCUMENT_VERSIONS.dpaVersion
  );
}
