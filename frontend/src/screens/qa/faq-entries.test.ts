import { describe, expect, test } from 'vitest';
import { FAQ_ENTRIES, faqNumber } from './faq-entries';

describe('faqNumber', () => {
  test.each([
    [0, 'Q02'],
    [7, 'Q09'],
    [8, 'Q10'],
    [18, 'Q20'],
    [98, 'Q100'],
  ])('card %i is %s', (index, label) => {
    expect(faqNumber(index)).toBe(label);
  });

  test('the nineteen questions run from Q02 to Q20', () => {
    expect(FAQ_ENTRIES).toHaveLength(19);
    expect(faqNumber(FAQ_ENTRIES.length - 1)).toBe('Q20');
    expect(FAQ_ENTRIES[0].question).toBe('週次在庫コックピットでは何をしますか？');
    expect(FAQ_ENTRIES[18].question).toBe('発注リストのPDFはそのまま発注に使えますか？');
  });
});
