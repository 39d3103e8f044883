import { describe, expect, test } from 'vitest';
import { appendCyoPaths, removeCyoPath } from './claims-files';
import { CURRENT_DOCUMENT_VERSIONS, isConsentCurrent } from './consent';
import { fileBaseName, formatCount } from './format';
import type { LegalConsentStatus } from './types';

describe('appendCyoPaths', () => {
  test.each([
    ['appends new .cyo paths in order', ['/a.cyo'], ['/b.cyo', '/c.cyo'], ['/a.cyo', '/b.cyo', '/c.cyo']],
    ['keeps a path already listed once', ['/a.cyo'], ['/a.cyo'], ['/a.cyo']],
    ['keeps a path repeated in one call once', [], ['/a.cyo', '/b.cyo', '/a.cyo'], ['/a.cyo', '/b.cyo']],
    ['takes the extension in any letter case', [], ['/A.CYO', '/b.Cyo'], ['/A.CYO', '/b.Cyo']],
    ['drops other files without a message', [], ['/a.txt', '/b.cyo.txt', '/cyo', '/d.cyo'], ['/d.cyo']],
    ['compares paths as exact text', ['/a.cyo'], ['/A.cyo', '/a.cyo '], ['/a.cyo', '/A.cyo']],
    ['leaves the list unchanged for nothing new', ['/a.cyo'], [], ['/a.cyo']],
  ])('%s', (_label, list, paths, expected) => {
    const before = [...list];
    expect(appendCyoPaths(list, paths)).toEqual(expected);
    expect(list).toEqual(before);
  });
});

describe('removeCyoPath', () => {
  test.each([
    ['removes the one path', ['/a.cyo', '/b.cyo'], '/a.cyo', ['/b.cyo']],
    ['removes every equal entry', ['/a.cyo', '/b.cyo', '/a.cyo'], '/a.cyo', ['/b.cyo']],
    ['keeps the list for an absent path', ['/a.cyo'], '/z.cyo', ['/a.cyo']],
    ['compares as exact text', ['/a.cyo'], '/A.cyo', ['/a.cyo']],
  ])('%s', (_label, list, path, expected) => {
    expect(removeCyoPath(list, path)).toEqual(expected);
  });
});

describe('fileBaseName', () => {
  test.each([
    ['/home/user/2026-05.cyo', '2026-05.cyo'],
    ['C:\\レセプト\\5月分.CYO', '5月分.CYO'],
    ['/mixed\\parts/last', 'last'],
    ['/folder/', 'folder'],
    ['plain.cyo', 'plain.cyo'],
    ['/', '/'],
    ['\\\\', '\\\\'],
    ['', ''],
    [null, ''],
    [undefined, ''],
  ])('%j gives %j', (path, expected) => {
    expect(fileBaseName(path)).toBe(expected);
  });
});

describe('formatCount', () => {
  test.each([
    [0, '0'],
    [999, '999'],
    [1000, '1,000'],
    [1234567, '1,234,567'],
    [-12345, '-12,345'],
    [1.5, '1.5'],
    [1234.56789, '1,234.568'],
  ])('%d is written %s', (value, expected) => {
    expect(formatCount(value)).toBe(expected);
  });
});

describe('isConsentCurrent', () => {
  const record = { ...CURRENT_DOCUMENT_VERSIONS, acceptedAt: '2026-07-01T00:00:00+00:00', appVersion: '1.2.3' };
  const status = (accepted: boolean, changes: Partial<typeof record> | null): LegalConsentStatus => ({
    accepted,
    currentTermsVersion: CURRENT_DOCUMENT_VERSIONS.termsVersion,
    currentPrivacyVersion: CURRENT_DOCUMENT_VERSIONS.privacyVersion,
    currentDpaVersion: CURRENT_DOCUMENT_VERSIONS.dpaVersion,
    record: changes === null ? null : { ...record, ...changes },
  });
  test.each([
    ['no status', null, false],
    ['not accepted', status(false, {}), false],
    ['accepted without a record', status(true, null), false],
    ['the three current versions', status(true, {}), true],
    ['an older terms version', status(true, { termsVersion: 'tavrel_orrin_terms_2025_01_01' }), false],
    ['an older privacy version', status(true, { privacyVersion: 'tavrel_orrin_privacy_2025_01_01' }), false],
    ['an older DPA version', status(true, { dpaVersion: 'tavrel_orrin_dpa_2025_01_01' }), false],
  ])('%s', (_label, value, expected) => {
    expect(isConsentCurrent(value)).toBe(expected);
  });
});
