import { describe, expect, test, vi } from 'vitest';
import { CURRENT_DOCUMENT_VERSIONS } from '../lib/consent';
import type { LegalConsentStatus } from '../lib/types';
import type { AppUpdate } from '../lib/updater';
import { startStartupUpdateCheck, startupCheckDue, type StartupUpdateInputs } from './startup-update';
import { deferred } from './deferred';

const consent: LegalConsentStatus = {
  accepted: true,
  currentTermsVersion: CURRENT_DOCUMENT_VERSIONS.termsVersion,
  currentPrivacyVersion: CURRENT_DOCUMENT_VERSIONS.privacyVersion,
  currentDpaVersion: CURRENT_DOCUMENT_VERSIONS.dpaVersion,
  record: { ...CURRENT_DOCUMENT_VERSIONS, acceptedAt: '2026-07-01T00:00:00+00:00', appVersion: '1.2.3' },
};
const due: StartupUpdateInputs = { settingsLoaded: true, checkUpdatesOnStartup: true, consent };
const update: AppUpdate = { version: '0.1.9', date: null, body: null, currentVersion: '0.1.8' };

describe('when the start-up check is due', () => {
  test.each([
    ['all three hold', due, true],
    ['settings not loaded yet', { ...due, settingsLoaded: false }, false],
    ['the setting off', { ...due, checkUpdatesOnStartup: false }, false],
    ['no consent yet', { ...due, consent: null }, false],
    ['consent to older documents', { ...due, consent: { ...consent, record: { ...consent.record!, dpaVersion: 'old' } } }, false],
  ])('%s', (_label, inputs, expected) => {
    expect(startupCheckDue(inputs)).toBe(expected);
  });
});

describe('the start-up check', () => {
  test('a found update is announced', async () => {
    const answer = deferred<AppUpdate | null>();
    const onFound = vi.fn();
    startStartupUpdateCheck(due, () => answer.promise, onFound);
    answer.resolve(update);
    await answer.promise;
    await Promise.resolve();
    expect(onFound).toHaveBeenCalledWith(update);
  });

  test.each([
    ['no update', (a: ReturnType<typeof deferred<AppUpdate | null>>) => a.resolve(null)],
    ['a failed check', (a: ReturnType<typeof deferred<AppUpdate | null>>) => a.reject('updater: timed out')],
  ])('%s shows nothing', async (_label, settle) => {
    const answer = deferred<AppUpdate | null>();
    const onFound = vi.fn();
    startStartupUpdateCheck(due, () => answer.promise, onFound);
    settle(answer);
    await answer.promise.catch(() => {});
    await Promise.resolve();
    expect(onFound).not.toHaveBeenCalled();
  });

  test('is not made when it is not due', () => {
    const check = vi.fn(() => Promise.resolve(update));
    startStartupUpdateCheck({ ...due, checkUpdatesOnStartup: false }, check, vi.fn());
    expect(check).not.toHaveBeenCalled();
  });

  test('a late answer after the inputs changed is dropped; the new check counts', async () => {
    const first = deferred<AppUpdate | null>();
    const second = deferred<AppUpdate | null>();
    const answers = [first.promise, second.promise];
    const check = vi.fn(() => answers.shift()!);
    const onFound = vi.fn();
    const cancelFirst = startStartupUpdateCheck(due, check, onFound);
    cancelFirst(); // the setting was turned off and on again before the answer came
    startStartupUpdateCheck(due, check, onFound);
    first.resolve({ ...update, version: '0.1.9-late' });
    await first.promise;
    await Promise.resolve();
    expect(onFound).not.toHaveBeenCalled();
    second.resolve(update);
    await second.promise;
    await Promise.resolve();
    expect(onFound).toHaveBeenCalledTimes(1);
    expect(onFound).toHaveBeenCalledWith(update);
    expect(check).toHaveBeenCalledTimes(2);
  });
});
