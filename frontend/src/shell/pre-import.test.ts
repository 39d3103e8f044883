import { expect, test } from 'vitest';
import { DEFAULT_SETTINGS } from '../lib/settings';
import { preImportMissingCount } from './pre-import';

const none = { hotMasterReady: false, stockReady: false };
const all = { hotMasterReady: true, stockReady: true };
const withMaster = { ...DEFAULT_SETTINGS, drugMasterPath: '/data/y.csv' };

test.each([
  ['nothing imported', DEFAULT_SETTINGS, true, none, true, 3],
  ['all three present', withMaster, true, all, true, 0],
  ['an empty drug master path counts as missing', { ...DEFAULT_SETTINGS, drugMasterPath: '' }, true, all, true, 1],
  ['only the stock missing', withMaster, true, { hotMasterReady: true, stockReady: false }, true, 1],
  ['settings not loaded yet', DEFAULT_SETTINGS, false, none, true, 0],
  ['readiness not loaded yet', DEFAULT_SETTINGS, true, none, false, 0],
  ['unreadable items are not counted as missing', DEFAULT_SETTINGS, true, { hotMasterReady: null, stockReady: null }, true, 1],
  ['an unreadable master beside a missing stock', withMaster, true, { hotMasterReady: null, stockReady: false }, true, 1],
])('%s', (_label, settings, settingsLoaded, readiness, readinessLoaded, expected) => {
  expect(preImportMissingCount(settings, settingsLoaded, readiness, readinessLoaded)).toBe(expected);
});
