import { beforeEach, expect, test, vi } from 'vitest';
import { errorText } from './errors';

const FIXED = '処理できませんでした。';

// The kept original goes to the console; not wanted in the test output.
beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

test.each([
  ['a command error shows its message', { code: 'FILE_NOT_FOUND', message: 'M' }, 'M'],
  ['an empty message falls back', { code: 'PARSE_FAILED', message: '' }, FIXED],
  ['a front-end Error shows its Japanese message', new Error('描画できませんでした。'), '描画できませんでした。'],
  ['a script failure of the page falls back', new TypeError('Cannot read properties of undefined'), FIXED],
  ['a plain Japanese text is its own message', 'ファイルを選べませんでした。', 'ファイルを選べませんでした。'],
  ['a plain usage text of the host falls back', 'Command x not found', FIXED],
  ['an empty text falls back', '', FIXED],
  ['a message that is not text falls back', { message: 42 }, FIXED],
  ['nothing falls back', undefined, FIXED],
  ['null falls back', null, FIXED],
])('%s', (_label, error, shown) => {
  expect(errorText(error, FIXED)).toBe(shown);
});
