import { describe, expect, test } from 'vitest';
import { failureMessages, failureOf, readStored, valueOr, type StoredRead } from './stored-read';

const ok = <T,>(value: T): StoredRead<T> => ({ ok: true, value });
const failed = (message: string): StoredRead<never> => ({ ok: false, message });

describe('readStored', () => {
  test.each<[string, () => Promise<unknown>, StoredRead<unknown>]>([
    ['an answer, empty list included', () => Promise.resolve([]), ok([])],
    ['a null answer stays an answer', () => Promise.resolve(null), ok(null)],
    [
      'a command failure keeps its message',
      () => Promise.reject({ code: 'OUTPUT_WRITE_FAILED', message: '週次在庫を読み込めませんでした。' }),
      failed('週次在庫を読み込めませんでした。'),
    ],
    ['a failure without words takes the fallback', () => Promise.reject({ code: 'OUTPUT_WRITE_FAILED', message: '' }), failed('読めない')],
    ["a script's own error takes the fallback", () => Promise.reject(new TypeError('Cannot read properties of undefined')), failed('読めない')],
  ])('%s', async (_label, read, expected) => {
    expect(await readStored(read(), '読めない')).toEqual(expected);
  });
});

describe('a read taken apart', () => {
  test.each<[string, StoredRead<unknown>, unknown, string | null]>([
    ['an answer', ok([1]), [1], null],
    ['a null answer', ok(null), null, null],
    ['a failure', failed('a'), 'stand-in', 'a'],
  ])('%s', (_label, read, value, failure) => {
    expect(valueOr(read, 'stand-in')).toEqual(value);
    expect(failureOf(read)).toBe(failure);
  });
});

describe('failureMessages', () => {
  test.each<[string, (string | null)[], string[]]>([
    ['all answered', [null, null], []],
    ['one failure', [null, 'a'], ['a']],
    ['two failures in order', ['b', null, 'a'], ['b', 'a']],
    ['the same message once', ['a', 'a'], ['a']],
  ])('%s', (_label, failures, expected) => {
    expect(failureMessages(failures)).toEqual(expected);
  });
});
