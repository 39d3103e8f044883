// Run in two time zones (see vite.config.ts): Asia/Tokyo, and America/New_York
// whose daylight-saving days last 23 and 25 hours.
import { describe, expect, test } from 'vitest';
import {
  buildMarketCandidates,
  candidatesFromTable,
  collectEvents,
  deadStockCountText,
  DEFAULT_DEAD_STOCK_FILTERS,
  eventDate,
  filterMarketCandidates,
  formatCsvNumber,
  eventTableOf,
  loadDeadStockCandidates,
  matchStockItem,
  toDeadStockCsvRows,
  type DeadStockCandidate,
} from './dead-stock-candidates';
import { daysAfter, daysFromTo, formatLocalDate, monthsBefore } from '../../lib/local-date';
import type { DeadStockEventColumns, ReceiptDatasetEvents, StockItem, StockSnapshotItems, StoredInventoryEvent } from './records';

const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min);
const stamp = (t: Date) => `${formatLocalDate(t)} ${String(t.getHours()).padStart(2, '0')}:${String(t.getMinutes()).padStart(2, '0')}`;

test('runs in the zone its project names', () => {
  expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe(process.env.EXPECTED_TZ ?? Intl.DateTimeFormat().resolvedOptions().timeZone);
});

describe('local dates', () => {
  test.each([
    ['a dispensing date', '2024-05-03', '202405', '2024-05-03'],
    ['a six-digit claims month', null, '202405', '2024-05-15'],
    ['a claims month with a hyphen', null, '2024-05', '2024-05-15'],
    ['an impossible dispensing date falls back to the month', '2024-02-30', '202402', '2024-02-15'],
    ['another date form falls back to the month', '2024/05/03', '202405', '2024-05-15'],
    ['month 13', null, '202413', null],
    ['nothing usable', '', '', null],
  ])('eventDate: %s', (_name, dispensingDate, receiptMonth, expected) => {
    const date = eventDate({ dispensingDate, receiptMonth });
    expect(date && formatLocalDate(date)).toBe(expected);
    if (date) expect([date.getHours(), date.getMinutes()]).toEqual([0, 0]);
  });

  test.each([
    ['31 May - 3 months in a leap year', local(2024, 5, 31, 9, 30), 3, '2024-03-02 09:30'],
    ['31 May - 3 months', local(2023, 5, 31, 9, 30), 3, '2023-03-03 09:30'],
    ['12 months back over a daylight-saving change', local(2024, 3, 15, 12), 12, '2023-03-15 12:00'],
    ['6 months back over the year end', local(2024, 2, 29, 1), 6, '2023-08-29 01:00'],
  ])('monthsBefore: %s', (_name, time, n, expected) => {
    expect(stamp(monthsBefore(time, n))).toBe(expected);
  });

  test.each([
    ['over the spring change', local(2024, 3, 9), local(2024, 3, 11, 10), 2],
    ['over the autumn change', local(2024, 11, 2), local(2024, 11, 4, 0, 30), 2],
    ['a whole year', local(2023, 6, 15), local(2024, 6, 15, 23, 59), 366],
    ['the same day', local(2024, 6, 15), local(2024, 6, 15, 23), 0],
    ['an earlier date counts 0', local(2024, 6, 16), local(2024, 6, 15), 0],
  ])('daysFromTo: %s', (_name, a, b, days) => {
    expect(daysFromTo(a, b)).toBe(days);
  });

  test('days are added on the calendar, time of day kept', () => {
    expect(stamp(daysAfter(local(2024, 3, 9, 12), 2))).toBe('2024-03-11 12:00');
    expect(stamp(daysAfter(local(2024, 11, 4, 12), -30))).toBe('2024-10-05 12:00');
  });
});

// --- Fixtures: "now" is 15 June 2024, 10:00 local time.
const NOW = local(2024, 6, 15, 10);
const daysBefore = (n: number) => formatLocalDate(daysAfter(local(2024, 6, 15), -n));

let serial = 0;
function event(drug: string, dispensingDate: string | null, fields: Partial<StoredInventoryEvent> = {}): StoredInventoryEvent {
  serial += 1;
  return {
    eventIdentityKey: `id-${serial}`,
    eventDedupKey: `dedup-${serial}`,
    dispensingDate,
    receiptMonth: dispensingDate ? dispensingDate.slice(0, 7).replace('-', '') : '',
    drugCode: `61000${drug}`,
    drugName: `薬${drug}`,
    unit: '錠',
    yjCodes: [`YJ${drug}`],
    dispensedQuantity: 1,
    daysSupply: 7,
    ...fields,
  };
}
const dataset = (id: string, generatedAt: string, inventoryEvents: StoredInventoryEvent[]): ReceiptDatasetEvents => ({ id, generatedAt, inventoryEvents });
function stock(...items: Partial<StockItem>[]): StockSnapshotItems {
  return {
    stockSnapshotId: 'stock_snapshot_1',
    items: items.map((item) => ({ yjCode: null, receiptCode: null, drugName: '', stockUnit: '錠', currentStockQuantity: 0, ...item })),
  };
}
const build = (events: StoredInventoryEvent[], snapshot: StockSnapshotItems | null = null) =>
  buildMarketCandidates([dataset('d1', '2024-06-14T00:00:00Z', events)], snapshot, NOW);
// The collected events of datasets read in full: dataset id and position.
const collected = (datasets: ReceiptDatasetEvents[]) => {
  const events = collectEvents(eventTableOf(datasets));
  return [...events.dataset].map((k, e) => [events.datasets[k].id, events.position[e]]);
};
const columns = (
  id: string,
  generatedAt: string,
  eventIdentityKey: (number | string)[],
  eventDedupKey: [number, string][],
  dispensingDate: number[],
  dispensedQuantity: (number | null)[],
): DeadStockEventColumns => ({
  id,
  generatedAt,
  eventIdentityKey,
  eventDedupKey,
  dispensingDate,
  receiptMonth: dispensingDate.map(() => 0),
  drug: dispensingDate.map(() => 0),
  dispensedQuantity,
  daysSupply: dispensingDate.map(() => 7),
});
const pick = (c: DeadStockCandidate, ...keys: (keyof DeadStockCandidate)[]) => Object.fromEntries(keys.map((k) => [k, c[k]]));

describe('buildMarketCandidates', () => {
  test('a drug whose only event lies 13 months back yields nothing, even with heavy stock', () => {
    expect(build([event('A', daysBefore(396), { dispensedQuantity: 1 })], stock({ yjCode: 'YJA', currentStockQuantity: 500 }))).toEqual([]);
  });

  test('a single dispensing date uses a mean interval of 90 days', () => {
    const [c] = build([event('A', daysBefore(200), { dispensedQuantity: 12 })], stock({ yjCode: 'YJA', currentStockQuantity: 50 }));
    expect(c).toEqual({
      medicineCode: '61000A',
      medicineName: '薬A',
      standard: '',
      unit: '錠',
      lastUsedOn: daysBefore(200),
      daysSinceLastUsed: 200,
      monthlyAverageQuantity: 1,
      recent3MonthQuantity: 0,
      predictedNextUseOn: daysBefore(110),
      daysOverdue: 110,
      currentStockQuantity: 50,
      stockTurnoverMonths: 50,
      estimatedSurplusQuantity: 47,
      riskLevel: 'high',
      candidateReason:
        '最終使用から200日経過 / 直近3か月使用なし / 次回使用予想から110日超過 / 現在庫が月平均使用量の50か月分 / 推定余剰47錠',
      frequentlyUsedRecentMonth: false,
      stockMatched: true,
      lastUsed180DaysOrMore: true,
      stockTurnover6MonthsOrMore: true,
      recommendationLevel: 'high',
    });
  });

  test.each([
    ['halves round up', [125, 115, 100], 13],
    ['one interval', [160, 100], 60],
    ['the same day twice counts once', [130, 130, 100], 30],
    ['at least one day', [100, 100], 90],
  ])('mean interval: %s', (_name, ages, interval) => {
    const [c] = build(ages.map((age) => event('A', daysBefore(age))), stock({ yjCode: 'YJA', currentStockQuantity: 40 }));
    expect(c.predictedNextUseOn).toBe(daysBefore(100 - interval));
  });

  test('an event without a dispensing date is dated the 15th of its claims month', () => {
    const [c] = build([event('A', null, { receiptMonth: '202401' }), event('A', null, { receiptMonth: '2023-12' })], stock({ yjCode: 'YJA', currentStockQuantity: 40 }));
    expect(pick(c, 'lastUsedOn', 'daysSinceLastUsed', 'predictedNextUseOn')).toEqual({
      lastUsedOn: '2024-01-15',
      daysSinceLastUsed: 152,
      predictedNextUseOn: '2024-02-15',
    });
  });

  test('two datasets holding one event count it once, with the newer content', () => {
    const older = event('A', daysBefore(200), { eventIdentityKey: 'same', dispensedQuantity: 5 });
    const newer = { ...older, dispensedQuantity: 24 };
    const first = event('B', daysBefore(300));
    const c = buildMarketCandidates(
      [dataset('new', '2024-06-01T00:00:00Z', [newer]), dataset('old', '2024-05-01T00:00:00Z', [first, older])],
      stock({ yjCode: 'YJA', currentStockQuantity: 50 }),
      NOW,
    ).find((candidate) => candidate.medicineCode === '61000A')!;
    expect(pick(c, 'medicineCode', 'monthlyAverageQuantity')).toEqual({ medicineCode: '61000A', monthlyAverageQuantity: 2 });
    expect(collected([dataset('new', '2024-06-01T00:00:00Z', [newer]), dataset('old', '2024-05-01T00:00:00Z', [first, older])])).toEqual([
      ['old', 0],
      ['new', 0],
    ]);
  });

  test('events sent by get_dead_stock_events collect as read in full', () => {
    // A keyed digest comes as a number, the same in every dataset; a dedup key
    // only with an empty identity key.
    const answer = {
      drugs: [{ drugCode: '61000A', drugName: '薬A', unit: '錠', yjCodes: ['YJA'] }],
      dispensingDates: ['2024-01-10', null, '2024-01-03'],
      receiptMonths: ['202401'],
      datasets: [
        columns('new', '2', [0, '', 2], [[1, 'k']], [0, 1, 0], [24, null, 3]),
        columns('old', '1', [1, 0], [], [2, 0], [5, 5]),
      ],
    };
    const table = collectEvents(answer);
    expect([...table.dataset].map((k, e) => [table.datasets[k].id, table.position[e]])).toEqual([
      ['old', 0],
      ['new', 0],
      ['new', 1],
      ['new', 2],
    ]);
    const [c] = candidatesFromTable(answer, stock({ yjCode: 'YJA', currentStockQuantity: 50 }), NOW);
    expect(pick(c, 'lastUsedOn', 'monthlyAverageQuantity')).toEqual({ lastUsedOn: '2024-01-15', monthlyAverageQuantity: (5 + 24 + 1 + 3) / 12 });
  });

  test('without an identity key, the dataset and the event fields identify an event', () => {
    const e = event('A', daysBefore(200), { eventIdentityKey: '' });
    expect(collected([dataset('x', '1', [e, { ...e }]), dataset('y', '2', [e])])).toEqual([
      ['x', 1],
      ['y', 0],
    ]);
    expect(collected([dataset('x', '1', [e, { ...e, daysSupply: null }])])).toHaveLength(2);
  });

  test('negative and missing quantities count as 0 and 1', () => {
    const [c] = build(
      [event('A', daysBefore(200), { dispensedQuantity: -5 }), event('A', daysBefore(150), { dispensedQuantity: null })],
      stock({ yjCode: 'YJA', currentStockQuantity: 30 }),
    );
    expect(c.monthlyAverageQuantity).toBe(1 / 12);
  });

  test('drugs group by YJ code, then claims code, then name without spaces', () => {
    const events = [
      event('A', daysBefore(200), { drugName: '薬' }),
      event('A', daysBefore(190), { drugCode: 'other', drugName: 'アムロジピン錠', unit: 'mg', yjCodes: ['YJA', ' YJA2 ', ''] }),
      event('C', daysBefore(200), { yjCodes: [], drugCode: 'R1', drugName: '' }),
      event('D', daysBefore(210), { yjCodes: [], drugCode: '', drugName: 'ロキソ プロフェン' }),
      event('D', daysBefore(190), { yjCodes: [], drugCode: '', drugName: 'ロキソプロフェン', unit: '' }),
      event('E', daysBefore(220), { yjCodes: [], drugCode: '', drugName: 'ロキソプロフェン錠', unit: '' }),
    ];
    const candidates = build(events, stock({ drugName: 'ロキソプロフェン', currentStockQuantity: 5 }, { receiptCode: 'r1', currentStockQuantity: 5 }, { yjCode: 'yja2', currentStockQuantity: 5 }));
    // In candidate order: by days since last use, the longest first.
    expect(candidates.map((c) => pick(c, 'medicineCode', 'medicineName', 'unit', 'stockMatched'))).toEqual([
      { medicineCode: '', medicineName: 'ロキソプロフェン錠', unit: '', stockMatched: false },
      { medicineCode: 'R1', medicineName: 'R1', unit: '錠', stockMatched: true },
      { medicineCode: '61000A', medicineName: 'アムロジピン錠', unit: '錠', stockMatched: true },
      { medicineCode: '', medicineName: 'ロキソ プロフェン', unit: '錠', stockMatched: true },
    ]);
  });
});

describe('matchStockItem', () => {
  const group = { drugCode: '610000001', drugName: 'テスト 液', yjCodes: ['1234567X1'] };
  test('items of one unit written three ways are summed; another unit is left out', () => {
    const matched = matchStockItem(
      group,
      stock(
        { yjCode: '1234567x1', stockUnit: 'ｍｌ', currentStockQuantity: 10 },
        { receiptCode: '610-000-001', stockUnit: ' mL', currentStockQuantity: 5 },
        { drugName: 'テスト液', stockUnit: 'ML', currentStockQuantity: 2 },
        { yjCode: '1234567X1', stockUnit: '本', currentStockQuantity: 100 },
        { yjCode: '9999999X9', stockUnit: 'mL', currentStockQuantity: 1000 },
      ),
    );
    expect(matched).toMatchObject({ yjCode: '1234567x1', stockUnit: 'ｍｌ', currentStockQuantity: 17 });
  });

  test.each([
    ['no snapshot', null],
    ['no matching item', stock({ yjCode: '1', drugName: '別の薬', currentStockQuantity: 3 })],
  ])('%s: no stock', (_name, snapshot) => {
    expect(matchStockItem(group, snapshot)).toBeNull();
  });
});

describe('rules, levels and order', () => {
  // Each drug alone; the expected fields of its candidate, or null for none.
  test.each([
    ['long idle without stock', [event('A', daysBefore(160)), event('A', daysBefore(100))], null,
      { riskLevel: 'medium', recommendationLevel: 'low', daysOverdue: 40, candidateReason: '最終使用から100日経過 / 直近3か月使用なし / 次回使用予想から40日超過' }],
    ['idle 100 days with some stock', [event('A', daysBefore(160), { dispensedQuantity: 6 }), event('A', daysBefore(100), { dispensedQuantity: 6 })], 5,
      { riskLevel: 'medium', recommendationLevel: 'medium', stockTurnoverMonths: 5, estimatedSurplusQuantity: 2 }],
    ['used recently, stock a little beyond need', [event('A', daysBefore(300), { dispensedQuantity: 20 }), event('A', daysBefore(70), { dispensedQuantity: 10 })], 12,
      { riskLevel: 'low', recommendationLevel: 'low', stockTurnoverMonths: 4.8, estimatedSurplusQuantity: 2, candidateReason: '推定余剰2錠' }],
    ['used recently with stock within need', [event('A', daysBefore(300), { dispensedQuantity: 20 }), event('A', daysBefore(70), { dispensedQuantity: 10 })], 9, null],
    ['idle but not yet overdue, no stock', [event('A', daysBefore(200)), event('A', daysBefore(95))], null, null],
    ['stock of 0 is no heavy stock', [event('A', daysBefore(40))], 0, null],
    ['turnover of 12 months is high risk', [event('A', daysBefore(20), { dispensedQuantity: 12 })], 12,
      { riskLevel: 'high', recommendationLevel: 'low', stockTurnoverMonths: 12, frequentlyUsedRecentMonth: false }],
  ])('%s', (_name, events, stockQuantity, expected) => {
    const snapshot = stockQuantity === null ? null : stock({ yjCode: 'YJA', currentStockQuantity: stockQuantity });
    const candidates = build(events as StoredInventoryEvent[], snapshot);
    if (expected === null) expect(candidates).toEqual([]);
    else expect(candidates[0]).toMatchObject(expected);
  });

  test('recent use counts distinct dates in the 30 days up to the newest data date', () => {
    const events = [
      event('A', daysBefore(70), { dispensedQuantity: 1 }),
      event('A', daysBefore(85), { dispensedQuantity: 1 }),
      event('A', daysBefore(85), { dispensedQuantity: 1 }),
      event('A', daysBefore(95), { dispensedQuantity: 1 }),
      // Another drug makes the newest data date 60 days ago.
      event('B', daysBefore(60)),
    ];
    const [a] = build(events, stock({ yjCode: 'YJA', currentStockQuantity: 100 }));
    expect(pick(a, 'medicineCode', 'frequentlyUsedRecentMonth')).toEqual({ medicineCode: '61000A', frequentlyUsedRecentMonth: true });
    expect(a.candidateReason.endsWith(' / 直近30日で2日処方あり')).toBe(true);
  });

  test('sorted by risk, then by days since last use, ties in group order', () => {
    const events = [
      event('L', daysBefore(300), { dispensedQuantity: 20 }), event('L', daysBefore(70), { dispensedQuantity: 10 }),
      event('M', daysBefore(160)), event('M', daysBefore(100)),
      event('H1', daysBefore(200)),
      event('H2', daysBefore(250)),
      event('H3', daysBefore(200)),
    ];
    const candidates = build(events, stock({ yjCode: 'YJL', currentStockQuantity: 12 }));
    expect(candidates.map((c) => [c.medicineCode, c.riskLevel, c.daysSinceLastUsed])).toEqual([
      ['61000H2', 'high', 250],
      ['61000H1', 'high', 200],
      ['61000H3', 'high', 200],
      ['61000M', 'medium', 100],
      ['61000L', 'low', 70],
    ]);
  });
});

describe('filters and CSV rows', () => {
  const base = build([event('A', daysBefore(200))], stock({ yjCode: 'YJA', currentStockQuantity: 50 }))[0];
  const variant = (fields: Partial<DeadStockCandidate>): DeadStockCandidate => ({ ...base, ...fields });
  const frequent = variant({ medicineCode: 'frequent', frequentlyUsedRecentMonth: true });
  const unmatched = variant({ medicineCode: 'unmatched', stockMatched: false, recommendationLevel: 'low' });
  const recent = variant({ medicineCode: 'recent', lastUsed180DaysOrMore: false, recommendationLevel: 'medium' });
  const slow = variant({ medicineCode: 'slow', stockTurnover6MonthsOrMore: false });
  const all = [base, frequent, unmatched, recent, slow];

  test.each([
    ['the defaults hide frequent use and low recommendations', DEFAULT_DEAD_STOCK_FILTERS, ['61000A', 'recent', 'slow']],
    ['everything', { excludeFrequentlyUsedRecentMonth: false, stockMatchedOnly: false, lastUsed180DaysOrMoreOnly: false, stockTurnover6MonthsOrMoreOnly: false, includeLowRecommendation: true }, ['61000A', 'frequent', 'unmatched', 'recent', 'slow']],
    ['stock matched only', { ...DEFAULT_DEAD_STOCK_FILTERS, includeLowRecommendation: true, stockMatchedOnly: true }, ['61000A', 'recent', 'slow']],
    ['180 days or more only', { ...DEFAULT_DEAD_STOCK_FILTERS, lastUsed180DaysOrMoreOnly: true }, ['61000A', 'slow']],
    ['turnover of 6 months or more only', { ...DEFAULT_DEAD_STOCK_FILTERS, stockTurnover6MonthsOrMoreOnly: true }, ['61000A', 'recent']],
  ])('%s', (_name, filters, codes) => {
    expect(filterMarketCandidates(all, filters).map((c) => c.medicineCode)).toEqual(codes);
  });

  test.each([
    [2.00004, '2'],
    [2.5, '2.5'],
    [3.14159, '3.14'],
    [7.004, '7'],
    [1 / 12, '0.08'],
    [-0.00001, '0'],
    [-1.255, '-1.25'],
    [1234567.891, '1234567.89'],
    [Number.NaN, ''],
    [Number.POSITIVE_INFINITY, ''],
    [null, ''],
  ])('formatCsvNumber(%s) = "%s"', (value, text) => {
    expect(formatCsvNumber(value)).toBe(text);
  });

  test('one text row per candidate, in order', () => {
    const none = variant({ medicineCode: 'x', currentStockQuantity: null, stockTurnoverMonths: null, estimatedSurplusQuantity: null, monthlyAverageQuantity: 1 / 12 });
    expect(toDeadStockCsvRows([base, none])).toEqual([
      {
        medicineCode: '61000A', medicineName: '薬A', standard: '', unit: '錠', lastUsedOn: daysBefore(200), daysSinceLastUsed: '200',
        monthlyAverageQuantity: '0.08', recent3MonthQuantity: '0', predictedNextUseOn: daysBefore(110), daysOverdue: '110',
        currentStockQuantity: '50', stockTurnoverMonths: '600', estimatedSurplusQuantity: '49.75', riskLevel: 'high',
        candidateReason: base.candidateReason, source: 'tavrel_orrin',
      },
      expect.objectContaining({ medicineCode: 'x', currentStockQuantity: '', stockTurnoverMonths: '', estimatedSurplusQuantity: '' }),
    ]);
  });
});

describe('loadDeadStockCandidates', () => {
  const events = [event('A', daysBefore(200))];
  test('reads the reusable datasets and the snapshot, then filters with the defaults', async () => {
    const read: string[] = [];
    const candidates = await loadDeadStockCandidates({
      datasets: [{ id: 'd1', reusableForPrediction: true }, { id: 'd2', reusableForPrediction: false }],
      stockSnapshotId: 's1',
      readEvents: async (ids) => (read.push(...ids), eventTableOf(ids.map((id) => dataset(id, '1', events)))),
      readSnapshot: async (id) => (read.push(id), stock({ yjCode: 'YJA', currentStockQuantity: 50 })),
      now: NOW,
    });
    expect(read).toEqual(['s1', 'd1']);
    expect(candidates?.map((c) => c.medicineCode)).toEqual(['61000A']);
  });

  test('answers null, having read, when the result is no longer wanted once the reads are in', async () => {
    let asked = 0;
    const found = await loadDeadStockCandidates({
      datasets: [{ id: 'd1', reusableForPrediction: true }],
      stockSnapshotId: 's1',
      readEvents: async (ids) => eventTableOf(ids.map((id) => dataset(id, '1', events))),
      readSnapshot: async () => stock({ yjCode: 'YJA', currentStockQuantity: 50 }),
      now: NOW,
      wanted: () => (asked++, false),
    });
    expect([found, asked]).toEqual([null, 1]);
  });

  test('a snapshot that cannot be read fails the whole computation with its error', async () => {
    const error = { code: 'FILE_NOT_FOUND', message: '現在庫データが見つかりません。' };
    await expect(
      loadDeadStockCandidates({
        datasets: [{ id: 'd1', reusableForPrediction: true }],
        stockSnapshotId: 'gone',
        readEvents: async (ids) => eventTableOf(ids.map((id) => dataset(id, '1', events))),
        readSnapshot: () => Promise.reject(error),
      }),
    ).rejects.toBe(error);
  });
});


describe('the box\'s count line', () => {
  const found = (n: number) => ({ state: 'found' as const, candidates: Array.from({ length: n }, () => ({}) as DeadStockCandidate) });
  test.each([
    ['candidates found', found(1234), false, '現在庫と使用実績から確認候補を1,234件抽出しました。自動送信・自動出品はしません。'],
    ['none found is a count of 0', found(0), false, '現在庫と使用実績から確認候補を0件抽出しました。自動送信・自動出品はしません。'],
    ['still computing counts nothing', { state: 'computing' as const }, false, '確認候補を抽出しています。'],
    ['a failed read counts nothing', { state: 'failed' as const, message: '現在庫データを読み取れませんでした。' }, false, null],
    ['an unreadable dataset list says so', found(0), true, '保存済み加工データを読み込めませんでした。確認候補は抽出していません。'],
  ])('%s', (_name, computation, datasetsUnreadable, expected) => {
    expect(deadStockCountText(computation, datasetsUnreadable)).toBe(expected);
  });
});
