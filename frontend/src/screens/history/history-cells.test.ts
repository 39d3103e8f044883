import { describe, expect, test } from 'vitest';
import type { ConversionHistoryEntry } from '../../lib/types';
import { fileNameSegments, historyCells, timeSegments } from './history-cells';

const ENTRY: ConversionHistoryEntry = {
  executedAt: '2026-07-01T09:30:00.125+00:00',
  outputCsvFileName: 'tavrel_market_20260701.csv',
  processedFileCount: 3,
  exportedDrugCount: 1234,
  warningCount: 12000,
  judgementPeriod: '直近3か月',
  appVersion: '1.2.3',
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

describe('wrap points', () => {
  test.each([
    ['2026-12-15T02:05:43.314290099+00:00', ['2026-12-15', 'T02:05:43', '.314290099', '+00:00']],
    ['2026-12-15T02:05:43.5Z', ['2026-12-15', 'T02:05:43', '.5', 'Z']],
    ['2026-07-01T00:05:09+09:00', ['2026-07-01', 'T00:05:09', '+09:00']],
    ['2026-07-01T00:05:09-05:00', ['2026-07-01', 'T00:05:09', '-05:00']],
    ['2026-07-01T00:05:09Z', ['2026-07-01', 'T00:05:09', 'Z']],
    ['不明な時刻', ['不明な時刻']],
  ])('time %s', (text, segments) => {
    expect(timeSegments(text)).toEqual(segments);
    expect(timeSegments(text).join('')).toBe(text);
  });

  test.each([
    ['tavrel_market_adopted_drugs_20261215_0205.csv', ['tavrel_', 'market_', 'adopted_', 'drugs_', '20261215_', '0205.csv']],
    ['out.csv', ['out.csv']],
  ])('file name %s', (text, segments) => {
    expect(fileNameSegments(text)).toEqual(segments);
  });
});
