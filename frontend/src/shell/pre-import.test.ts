import { expect, test } from 'vitest';
import { DEFAULT_SETTINGS } from '../lib/settings';
import { preImportMissingCount } from './pre-import';

const none = { hotMasterReady: false, stockReady: false };
const all = { hotMasterReady: true, stockReady: true };
const read = (changes = {}) => ({ ok: true as const, value: { ...DEFAULT_SETTINGS, ...changes } });
const withMaster = read({ drugMasterPath: '/data/y.csv' });
const unreadable = { ok: false as const, message: '設定を解析できませんでした。' };

test.each([
  ['nothing imported', read(), none, 3],
  ['all three present', withMaster, all, 0],
  ['an empty drug master path counts as missing', read({ drugMasterPath: '' }), all, 1],
  ['only the stock missing', withMaster, { hotMasterReady: true, stockReady: false }, 1],
  ['unreadable items are not counted as missing', read(), { hotMasterReady: null, stockReady: null }, 1],
  ['an unreadable master beside a missing stock', withMaster, { hotMasterReady: null, stockReady: false }, 1],
  ['unreadable settings do not count the drug master', unreadable, none, 2],
])('%s', (_label, settings, readiness, expected) => {
  expect(preImportMissingCount(settings, readiness)).toBe(expected);
});
