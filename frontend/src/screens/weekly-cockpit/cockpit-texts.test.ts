import { afterEach, describe, expect, test } from 'vitest';
import type { ForecastReviewRow, StockSnapshotSummary, WeeklyCockpitRun } from '../../lib/types';
import {
  confidenceBadge,
  dataQualityTile,
  datasetTile,
  estimatedAmountText,
  forecastCheckMap,
  forecastDifference,
  forecastListLine,
  forecastQuantities,
  forecastReviewTile,
  forecastStatusBadge,
  issueBadge,
  lastOutputText,
  lastRunTile,
  savedDataUseText,
  shownTile,
  signedQuantity,
  stockTile,
} from './cockpit-texts';
import type { ReceiptDatasetSummary } from '../../lib/types';

const startZone = process.env.TZ;
afterEach(() => {
  if (startZone === undefined) delete process.env.TZ;
  else process.env.TZ = startZone;
});

type Figures = Pick<ForecastReviewRow, 'unit' | 'predictedDemandQuantity' | 'actualDispensedQuantity' | 'differenceQuantity' | 'differenceRate'>;
const figures = (predicted: number, actual: number | null, difference: number | null, rate: number | null): Figures => ({
  unit: '錠',
  predictedDemandQuantity: predicted,
  actualDispensedQuantity: actual,
  differenceQuantity: difference,
  differenceRate: rate,
});

describe('the forecast check', () => {
  test.each([
    ['a shortfall with its rate', figures(100, 125.5, 25.5, 25.5), '予測 100錠 / 実績 125.5錠 / 差分 +25.5錠（+25.5%）', '+25.5錠（+25.5%）'],
    ['an excess', figures(1234.567, 1000, -234.567, -19.0123), '予測 1,234.57錠 / 実績 1,000錠 / 差分 -234.57錠（-19.01%）', '-234.57錠（-19.01%）'],
    ['no difference at all', figures(10, 10, 0, 0), '予測 10錠 / 実績 10錠 / 差分 0錠（0%）', '0錠（0%）'],
    ['a difference without a rate', figures(0, 4, 4, null), '予測 0錠 / 実績 4錠 / 差分 +4錠', '+4錠'],
    ['no actual figure yet', figures(12, null, null, null), '予測 12錠 / 実績 未確定', null],
  ])('%s', (_name, row, line, difference) => {
    expect(forecastListLine(row)).toBe(line);
    expect(forecastDifference(row)).toBe(difference);
    expect(line.startsWith(forecastQuantities(row))).toBe(true);
  });

  test.each([
    // Above 0 is above 0, however small the rounded figure.
    [0.004, '+0'],
    [0.005, '+0.01'],
    [-3, '-3'],
    [12345.678, '+12,345.68'],
  ])('signed %d is %s', (value, text) => {
    expect(signedQuantity(value)).toBe(text);
  });

  test.each([
    ['shortfall_tendency', '不足傾向', 'destructive'],
    ['appropriate', '適正', 'success'],
    ['excess_tendency', '過剰傾向', 'warning'],
    ['actual_none', '実績なし', 'secondary'],
    ['in_progress', '集計中', 'secondary'],
    ['not_evaluable', '評価対象外', 'secondary'],
    ['something_new', '評価対象外', 'secondary'],
  ])('status %s reads %s', (status, label, variant) => {
    expect(forecastStatusBadge(status)).toEqual({ label, variant });
  });

  test('a drug code listed twice takes its later entry', () => {
    const map = forecastCheckMap([
      { drugCode: '1', drugName: 'first' },
      { drugCode: '2', drugName: 'other' },
      { drugCode: '1', drugName: 'later' },
    ]);
    expect(map.get('1')?.drugName).toBe('later');
    expect(map.size).toBe(2);
  });
});

describe('the tiles', () => {
  const snapshot = (stockAsOfDate: string | null, importedAt: string) => ({ stockAsOfDate, importedAt }) as StockSnapshotSummary;
  const run = (fields: Partial<WeeklyCockpitRun>) => fields as WeeklyCockpitRun;

  test.each([
    ['no dataset', 0, '未作成'],
    ['one dataset', 1, '1回分'],
    ['many datasets', 1234, '1,234回分'],
  ])('data in use with %s', (_name, n, text) => {
    expect(datasetTile(Array.from({ length: n }, () => ({}) as ReceiptDatasetSummary))).toEqual({ text, warning: false });
  });

  test.each([
    // An as-of date is a day of the local calendar, also west of UTC.
    ['the as-of date in New York', 'America/New_York', [snapshot('2026-05-01', '2026-05-02T03:00:00+00:00')], '2026/05/01', false],
    ['the import time when there is no as-of date', 'Asia/Tokyo', [snapshot(null, '2026-04-30T16:30:00+00:00')], '2026/05/01', false],
    ['the newest (first) snapshot only', 'Asia/Tokyo', [snapshot('2026-05-08', 'x'), snapshot('2026-05-01', 'y')], '2026/05/08', false],
    ['a text that is no date, as it stands', 'Asia/Tokyo', [snapshot('棚卸日不明', 'x')], '棚卸日不明', false],
    ['no snapshot', 'Asia/Tokyo', [], '未取込', true],
  ])('newest stock: %s', (_name, zone, snapshots, text, warning) => {
    process.env.TZ = zone;
    expect(stockTile(snapshots as StockSnapshotSummary[])).toEqual({ text, warning });
  });

  test('the last run in Japanese short date and time, local', () => {
    process.env.TZ = 'Asia/Tokyo';
    expect(lastRunTile(run({ generatedAt: '2026-05-11T23:05:09.123+00:00' })).text).toBe('2026/05/12 8:05');
    expect(lastRunTile(null).text).toBe('未実行');
  });

  test.each([
    ['info', '確認済み', false],
    ['warning', '注意あり', true],
    ['blocking', '要修正', true],
  ] as const)('data quality %s', (status, text, warning) => {
    expect(dataQualityTile(run({ dataQuality: { status, expectedMonths: [], availableMonths: [], issues: [] } }))).toEqual({
      text,
      warning,
    });
  });

  test('no run: quality unchecked, nothing to check the forecast against', () => {
    expect(dataQualityTile(null)).toEqual({ text: '未確認', warning: false });
    expect(forecastReviewTile(null)).toEqual({ text: '対象なし', warning: false });
  });

  test('the forecast review in plain digits', () => {
    const review = {
      evaluatedPeriodId: 'p',
      shortfallCount: 1200,
      appropriateCount: 30,
      excessCount: 4,
      actualNoneCount: 9,
      correctionProposalCount: 2,
    };
    expect(forecastReviewTile(run({ forecastReview: review })).text).toBe('不足 1200 / 適正 30 / 過剰 4');
  });
});

describe('badges and amounts', () => {
  test.each([
    ['high', '高信頼度', 'success'],
    ['medium', '中信頼度', 'secondary'],
    ['low', '低信頼度', 'secondary'],
    ['exclude_by_default', '既定除外', 'secondary'],
  ])('confidence %s', (confidence, label, variant) => {
    expect(confidenceBadge(confidence)).toEqual({ label, variant });
  });

  test.each([
    ['blocking', '要修正', 'destructive'],
    ['warning', '注意', 'secondary'],
    ['info', '情報', 'secondary'],
  ])('issue %s', (severity, label, variant) => {
    expect(issueBadge(severity)).toEqual({ label, variant });
  });

  test.each([
    [12345.6, '推定発注額 約12,346円'],
    [0, '推定発注額 約0円'],
    [999.4, '推定発注額 約999円'],
  ])('amount %d', (amount, text) => {
    expect(estimatedAmountText(amount)).toBe(text);
  });
});

describe('the last output line', () => {
  test.each([
    ['the file written here', '/out/発注_20260512.csv', 'a.pdf', 'b.csv', '発注_20260512.csv'],
    ['the recorded PDF before the CSV', null, 'order.pdf', 'order.csv', '前回出力: order.pdf'],
    ['the recorded CSV without a PDF', null, null, 'order.csv', '前回出力: order.csv'],
    ['nothing written yet', null, null, null, null],
  ])('%s', (_name, path, pdf, csv, text) => {
    expect(lastOutputText(path, { outputPdfFileName: pdf, outputCsvFileName: csv })).toBe(text);
  });
});

describe('a tile before and after its read', () => {
  const tile = { text: '3回分', warning: false };
  test.each([
    ['answered', { loading: false, unreadable: false }, tile],
    ['still loading', { loading: true, unreadable: false }, { text: '読み込み中', warning: false }],
    ['loading wins over an old failure', { loading: true, unreadable: true }, { text: '読み込み中', warning: false }],
    ['unreadable, never the empty text', { loading: false, unreadable: true }, { text: '読み込めませんでした', warning: true }],
  ])('%s', (_label, state, expected) => {
    expect(shownTile(tile, state)).toEqual(expected);
  });

  test.each([
    ['read', 2, false, '保存済みデータ 2回分を自動使用'],
    ['none saved', 0, false, '保存済みデータ 0回分を自動使用'],
    ['not read yet', null, false, '保存済みデータを読み込んでいます'],
    ['unreadable', 0, true, '保存済みデータを読み込めませんでした'],
  ])('the saved-data line: %s', (_label, count, unreadable, expected) => {
    expect(savedDataUseText(count, unreadable)).toBe(expected);
  });
});
