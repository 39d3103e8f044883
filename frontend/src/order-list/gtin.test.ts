import { describe, expect, test } from 'vitest';
import { gtinCheckDigit, validateGtin14 } from './gtin';

describe('gtinCheckDigit', () => {
  test.each([
    ['0498712345678', 4],
    ['1498712345678', 1],
    ['0000000000000', 0],
    ['0490000000001', 6],
  ])('%s → %i', (digits, expected) => {
    expect(gtinCheckDigit(digits)).toBe(expected);
  });

  test.each(['049871234567', '04987123456789', '049871234567x'])('refuses %s', (digits) => {
    expect(() => gtinCheckDigit(digits)).toThrow('チェックデジット計算には先頭13桁が必要です。');
  });
});

describe('validateGtin14', () => {
  test.each([
    ['valid', '04987123456784', { valid: true, normalized: '04987123456784', message: '' }],
    ['spaces and hyphens', ' 0 4987-1234-5678 4 ', { valid: true, normalized: '04987123456784', message: '' }],
    ['leading 2 is still a valid GTIN', '24987123456788', { valid: true, normalized: '24987123456788', message: '' }],
    ['empty', ' - ', { valid: false, normalized: '', message: 'GTIN 14桁を入力してください。' }],
    ['13 digits', '0498712345678', { valid: false, normalized: '0498712345678', message: 'GTINは数字14桁で入力してください。' }],
    [
      'wrong check digit',
      '04987123456785',
      { valid: false, normalized: '04987123456785', message: 'チェックデジットが一致しません。末尾は 4 が期待値です。' },
    ],
  ])('%s', (_name, input, expected) => {
    expect(validateGtin14(input)).toEqual(expected);
  });
});
