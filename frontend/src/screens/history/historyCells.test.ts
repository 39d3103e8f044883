import { describe, expect, test } from 'vitest';
import type { ConversionHistoryEntry } from '../../lib/types';
import { historyCells } from './historyCells';

const ENTRY: ConversionHistoryEntry = {
  executedAt: '2026-07-01T09:30:00.125+00:00',
  outputCsvFileName: 'tavrel_market_20260701.csv',
  processedFileCount: 3,
  exportedDrugCount: 1234,
  warningCount: 12000,
  judgementPeriod: '直近3か月',
  appVersion: '0.1.8',
};

describe('historyCells', () => {
  test.each<[string, Partial<ConversionHistoryEntry>, Partial<ReturnType<typeof historyCells>>]>([
    [
      'the time as stored, counts without grouping',
      {},
      { executedAt: '2026-07-01T09:30:00.125+00:00', exportedDrugCount: '1234', warningCount: '12000', processedFileCount: '3' },
    ],
    ['an empty judgement period', { judgementPeriod: '' as ConversionHistoryEntry['judgementPeriod'] }, { judgementPeriod: '期間不明' }],
    ['a judgement period is kept', {}, { judgementPeriod: '直近3か月' }],
    ['zero counts', { warningCount: 0, exportedDrugCount: 0 }, { warningCount: '0', exportedDrugCount: '0' }],
  ])('%s', (_case, change, expected) => {
    expect(historyCells({ ...ENTRY, ...change })).toMatchObject(expected);
  });
});
