import { afterEach, describe, expect, test } from 'vitest';
import type { ReceiptDatasetSummary, StockSnapshotSummary } from '../../lib/types';
import {
  BAD_PERIOD_TEXT,
  defaultConditions,
  fieldNumber,
  LISTS_UNREADABLE_TEXT,
  NO_CLAIMS_TEXT,
  NO_STOCK_TEXT,
  runCheckMessage,
  weeklyRunRequest,
} from './run-request';

const startZone = process.env.TZ;
afterEach(() => {
  if (startZone === undefined) delete process.env.TZ;
  else process.env.TZ = startZone;
});

describe('the default ordering period', () => {
  test.each([
    ['a plain week', 'Asia/Tokyo', [2026, 4, 12, 10, 0], '2026-05-13', '2026-05-19'],
    ['across a month end', 'Asia/Tokyo', [2026, 3, 27, 23, 59], '2026-04-28', '2026-05-04'],
    ['opened on the last day of a month', 'Asia/Tokyo', [2026, 0, 31, 0, 0], '2026-02-01', '2026-02-07'],
    ['across February of a leap year', 'Asia/Tokyo', [2028, 1, 25, 9, 0], '2028-02-26', '2028-03-03'],
    ['across a year end', 'Asia/Tokyo', [2026, 11, 28, 8, 0], '2026-12-29', '2027-01-04'],
    ['opened on New Year’s Eve', 'Asia/Tokyo', [2026, 11, 31, 23, 30], '2027-01-01', '2027-01-07'],
    // A 23-hour day in the week must not shorten it.
    ['across the spring clock change', 'America/New_York', [2026, 2, 5, 0, 30], '2026-03-06', '2026-03-12'],
    ['across the autumn clock change', 'America/New_York', [2026, 9, 30, 23, 30], '2026-10-31', '2026-11-06'],
  ] as const)('%s', (_name, zone, [year, month, day, hour, minute], start, end) => {
    process.env.TZ = zone;
    // A wall-clock time of the row's zone (months from 0).
    const now = new Date(year, month, day, hour, minute);
    expect(defaultConditions(now)).toEqual({
      startDate: start,
      endDate: end,
      earlyWindowDays: '0',
      lateWindowDays: '0',
      highCostThreshold: '10000',
    });
  });

  test('Tokyo 08:00 is still the Tokyo day, not the UTC one', () => {
    process.env.TZ = 'Asia/Tokyo';
    const { startDate } = defaultConditions(new Date('2026-06-30T23:00:00Z'));
    expect(startDate).toBe('2026-07-02');
  });
});

const dataset = (id: string, reusableForPrediction: boolean) => ({ id, reusableForPrediction }) as ReceiptDatasetSummary;
const snapshot = { stockSnapshotId: 's1' } as StockSnapshotSummary;

describe('the checks before a run', () => {
  const period = { startDate: '2026-05-13', endDate: '2026-05-19' };
  test.each([
    ['no claims file and no dataset', [], [], [snapshot], period, NO_CLAIMS_TEXT],
    ['no claims file, no dataset, no stock: the first check speaks', [], [], [], { startDate: '', endDate: '' }, NO_CLAIMS_TEXT],
    ['a dataset not reusable is enough', [], [dataset('d', false)], [snapshot], period, null],
    ['claims files without datasets', ['/a.cyo'], [], [snapshot], period, null],
    ['no stock snapshot', ['/a.cyo'], [], [], period, NO_STOCK_TEXT],
    ['an empty start date', ['/a.cyo'], [], [snapshot], { ...period, startDate: '' }, BAD_PERIOD_TEXT],
    ['an empty end date', ['/a.cyo'], [], [snapshot], { ...period, endDate: '' }, BAD_PERIOD_TEXT],
    ['an end before the start', ['/a.cyo'], [], [snapshot], { startDate: '2026-05-13', endDate: '2026-05-12' }, BAD_PERIOD_TEXT],
    ['an end equal to the start', ['/a.cyo'], [], [snapshot], { startDate: '2026-05-13', endDate: '2026-05-13' }, null],
  ] as const)('%s', (_name, filePaths, datasets, snapshots, conditions, expected) => {
    expect(runCheckMessage({ filePaths, datasets, snapshots, conditions })).toBe(expected);
  });
  test.each([
    ['unreadable lists stop a run that has everything else', ['/a.cyo'], [dataset('d', true)], [snapshot], period],
    ['unreadable lists speak before the other checks', [], [], [], { startDate: '', endDate: '' }],
  ] as const)('%s', (_name, filePaths, datasets, snapshots, conditions) => {
    expect(runCheckMessage({ filePaths, datasets, snapshots, conditions, listsUnreadable: true })).toBe(LISTS_UNREADABLE_TEXT);
  });
});

describe('the run request', () => {
  test('carries the fields and the fixed conditions in the order the back end lists them', () => {
    const request = weeklyRunRequest(
      { startDate: '2026-05-13', endDate: '2026-05-19', earlyWindowDays: '2', lateWindowDays: '', highCostThreshold: '25000' },
      ['/data/05.cyo', '/data/06.cyo'],
      [dataset('newest', true), dataset('conversion', false), dataset('older', true)],
      { drugMasterPath: '/master.csv' },
    );
    // Compared as JSON text, so that the key order counts.
    expect(JSON.stringify(request)).toBe(
      JSON.stringify({
        prediction: {
          predictionStartDate: '2026-05-13',
          predictionEndDate: '2026-05-19',
          earlyWindowDays: 2,
          lateWindowDays: 0,
          historyMonths: 3,
          filePaths: ['/data/05.cyo', '/data/06.cyo'],
          savedDatasetIds: ['newest', 'older'],
          drugMasterPath: '/master.csv',
          businessDayAdjustment: true,
          includeAcute: true,
          includePrn: true,
          includeTopicalOnly: true,
          businessDays: { monday: true, tuesday: true, wednesday: true, thursday: true, friday: true, saturday: true, sunday: false },
          safetyFactors: { high: 1.1, medium: 1.25, low: 1.5 },
          useApprovedCorrections: true,
          useVisitCycleLearning: true,
          useApprovedSeasonalCorrections: true,
        },
        stockSnapshotId: null,
        highCostOrderAmountThreshold: 25000,
      }),
    );
  });

  test('without a drug master the path is null, and the file list is a copy', () => {
    const files = ['/a.cyo'];
    const request = weeklyRunRequest(defaultConditions(new Date(2026, 4, 12)), files, [], { drugMasterPath: null });
    expect(request.prediction.drugMasterPath).toBeNull();
    expect(request.prediction.savedDatasetIds).toEqual([]);
    expect(request.prediction.filePaths).toEqual(files);
    expect(request.prediction.filePaths).not.toBe(files);
    expect(request.highCostOrderAmountThreshold).toBe(10000);
  });

  test.each([
    ['', 0],
    ['  ', 0],
    ['7', 7],
    ['31', 31],
    ['-1', -1],
    ['2.5', 2.5],
    ['abc', 0],
  ])('field %j is sent as %d', (text, value) => {
    expect(fieldNumber(text)).toBe(value);
  });
});
