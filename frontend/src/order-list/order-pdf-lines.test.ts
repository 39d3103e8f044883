import { describe, expect, test } from 'vitest';
import {
  barcodeGtin,
  buildPrintedLines,
  choosePackage,
  formatQuantity,
  orderListInput,
  packageCount,
  packageText,
  quantityText,
} from './order-pdf-lines';
import { paginate } from './order-pdf';
import type { OrderPackageCandidate, OrderRecommendationRow, WeeklyCockpitRow } from '../lib/types';

function candidate(key: string, fields: Partial<OrderPackageCandidate> = {}): OrderPackageCandidate {
  return {
    packageKey: key,
    label: `包装 ${key}`,
    packageUnitQuantity: null,
    packageUnitUnit: null,
    packageTotalQuantity: null,
    packageTotalUnit: null,
    packageQuantity: 10,
    packageUnit: '錠',
    packageForm: '',
    salesPackageUnitCode: null,
    hot13: '',
    individualDrugCode: '',
    receiptCodes: [],
    unitMatches: true,
    preferred: false,
    ...fields,
  };
}

function row(fields: Partial<OrderRecommendationRow> = {}): OrderRecommendationRow {
  return {
    drugKey: 'yj:1',
    drugCode: '610000001',
    yjCodes: [],
    drugName: 'テスト錠10mg',
    unit: '錠',
    confidence: 'high',
    forecastQuantity: 25,
    currentStockQuantity: 0,
    currentStockUnit: '錠',
    currentStockValue: null,
    requiredQuantity: 25,
    recommendedPackageCount: null,
    recommendedOrderQuantity: null,
    selectedPackage: null,
    packageCandidates: [],
    salesPackageUnitCode: null,
    formula: ' 25錠 - 0錠 = 25錠 ',
    matchReason: '',
    calculationReason: '',
    warning: '',
    generatedAt: '2026-01-01T00:00:00+00:00',
    appVersion: '1.2.3',
    ...fields,
  };
}

const a = candidate('sales:A', { salesPackageUnitCode: '04987123456784' });
const b = candidate('hot:B', { preferred: true });
const c = candidate('hot:C');

describe('choosePackage', () => {
  test.each([
    ['no override: the selected package', { selectedPackage: c, packageCandidates: [a, b, c] }, undefined, c],
    ['no override, none selected: the preferred candidate', { selectedPackage: null, packageCandidates: [a, b, c] }, null, b],
    ['no override, none preferred: the first candidate', { selectedPackage: null, packageCandidates: [c, a] }, undefined, c],
    ['no candidates at all', { selectedPackage: null, packageCandidates: [] }, undefined, null],
    ['an override naming a candidate', { selectedPackage: c, packageCandidates: [a, b, c] }, 'sales:A', a],
    ['an override naming no candidate: the selected package', { selectedPackage: c, packageCandidates: [a, b, c] }, 'hot:X', c],
    ['an override naming no candidate, none selected: nothing, not the preferred', { selectedPackage: null, packageCandidates: [a, b, c] }, 'hot:X', null],
  ])('%s', (_name, order, override, expected) => {
    expect(choosePackage(order, override)).toBe(expected);
  });
});

describe('package counts and texts', () => {
  test.each([
    ['25 with a package of 10', 25, candidate('k'), 3, '3'],
    ['20 with a package of 10', 20, candidate('k'), 2, '2'],
    ['a fraction over rounds up', 20.0001, candidate('k'), 3, '3'],
    ['nothing required', 0, candidate('k'), 0, '0'],
    ['a negative requirement', -4, candidate('k'), 0, '0'],
    ['a package of another unit', 25, candidate('k', { unitMatches: false }), null, '換算なし'],
    ['a package of no quantity', 25, candidate('k', { packageQuantity: 0 }), null, '換算なし'],
    ['no package', 25, null, null, '換算なし'],
    ['thousands are grouped', 12345, candidate('k', { packageQuantity: 1 }), 12345, '12,345'],
  ])('%s', (_name, required, pkg, count, text) => {
    expect(packageCount(required, pkg)).toBe(count);
    expect(quantityText(packageCount(required, pkg))).toBe(text);
  });

  test.each([
    [1234.5678, '1,234.57'],
    [0.5, '0.5'],
    [2, '2'],
  ])('formatQuantity(%d) = %s', (value, text) => {
    expect(formatQuantity(value)).toBe(text);
  });

  test.each([
    ['no package', null, '-'],
    [
      'form, unit and total',
      candidate('k', { packageForm: ' PTP ', packageUnitQuantity: 10, packageUnitUnit: '錠', packageTotalQuantity: 100, packageTotalUnit: '錠' }),
      'PTP / 10錠 / 総量 100錠',
    ],
    ['a unit quantity without its unit is left out', candidate('k', { packageForm: 'バラ', packageUnitQuantity: 10, packageUnitUnit: '' }), 'バラ'],
    ['a zero total is left out', candidate('k', { packageTotalQuantity: 0, packageTotalUnit: '錠', packageUnitQuantity: 0.5, packageUnitUnit: 'g' }), '0.5g'],
    ['nothing but the label', candidate('k', { label: '100錠 PTP' }), '100錠 PTP'],
    ['not even a label', candidate('k', { label: '' }), '-'],
  ])('packageText: %s', (_name, pkg, text) => {
    expect(packageText(pkg)).toBe(text);
  });
});

describe('barcodeGtin', () => {
  const own = candidate('sales:A', { salesPackageUnitCode: '04987123456784' });
  const selectedNoCode = candidate('hot:S');
  const otherNoCode = candidate('hot:O');
  test.each([
    ['the package has its own code', { selectedPackage: selectedNoCode, salesPackageUnitCode: '14987123456781' }, own, '04987123456784'],
    ['the selected package falls back to the row code', { selectedPackage: selectedNoCode, salesPackageUnitCode: '14987123456781' }, selectedNoCode, '14987123456781'],
    ['another package never takes the row code', { selectedPackage: selectedNoCode, salesPackageUnitCode: '14987123456781' }, otherNoCode, null],
    ['no code anywhere', { selectedPackage: selectedNoCode, salesPackageUnitCode: null }, selectedNoCode, null],
    ['no package', { selectedPackage: null, salesPackageUnitCode: '14987123456781' }, null, null],
  ])('%s', (_name, order, pkg, expected) => {
    expect(barcodeGtin(order, pkg)).toBe(expected);
  });
});

describe('buildPrintedLines', () => {
  const selected = candidate('hot:S', { packageForm: 'PTP', packageUnitQuantity: 10, packageUnitUnit: '錠' });
  const other = candidate('hot:O', { packageForm: 'バラ' });
  const coded = candidate('sales:A', { salesPackageUnitCode: '04987123456784', packageForm: 'PTP' });
  const rows = [
    row({ drugKey: 'k1', selectedPackage: selected, packageCandidates: [selected, other], salesPackageUnitCode: '14987123456781' }),
    row({ drugKey: 'k2', drugName: '', requiredQuantity: 0, selectedPackage: coded, packageCandidates: [coded] }),
    row({ drugKey: 'k3', selectedPackage: selected, packageCandidates: [selected, other], salesPackageUnitCode: '14987123456781' }),
    row({ drugKey: 'k4', requiredQuantity: 5, selectedPackage: coded, packageCandidates: [coded, other], salesPackageUnitCode: '24987123456788' }),
  ];
  const overrides = new Map([['k3', 'hot:O']]);

  test('leave out zero rows, choose the packages and their codes', async () => {
    const lines = await buildPrintedLines(rows, overrides);
    expect(lines.map(({ barcode, ...rest }) => ({ ...rest, barcode: barcode !== null }))).toEqual([
      { drugName: 'テスト錠10mg', quantityText: '3', packageText: 'PTP / 10錠', calculationText: '25錠 - 0錠 = 25錠', barcode: true },
      { drugName: 'テスト錠10mg', quantityText: '3', packageText: 'バラ', calculationText: '25錠 - 0錠 = 25錠', barcode: false },
      { drugName: 'テスト錠10mg', quantityText: '1', packageText: 'PTP', calculationText: '25錠 - 0錠 = 25錠', barcode: true },
    ]);
  });

  test('zero rows are kept on request and an empty name reads 名称未照合', async () => {
    const lines = await buildPrintedLines(rows, overrides, true);
    expect(lines).toHaveLength(4);
    expect(lines[1]).toMatchObject({ drugName: '名称未照合', quantityText: '0' });
  });

  test('a code that DataBar Limited cannot carry prints no bar code', async () => {
    const startsWith2 = candidate('sales:Z', { salesPackageUnitCode: '24987123456788' });
    const lines = await buildPrintedLines([row({ selectedPackage: startsWith2, packageCandidates: [startsWith2] })]);
    expect(lines[0].barcode).toBeNull();
  });
});

describe('pages', () => {
  test.each([
    [0, [0]],
    [1, [1]],
    [20, [20]],
    [21, [20, 1]],
    [1500, Array(75).fill(20)],
  ])('%i lines make pages of %j', (count, sizes) => {
    expect(paginate(Array.from({ length: count }, (_, i) => i)).map((p) => p.length)).toEqual(sizes);
  });
});

describe('orderListInput', () => {
  const weeklyRow = (drugKey: string, status: WeeklyCockpitRow['decision']['status'], selectedPackageKey: string | null): WeeklyCockpitRow => ({
    order: row({ drugKey }),
    group: 'order_now',
    reasons: [],
    seasonal: false,
    firstCandidate: false,
    estimatedOrderAmount: null,
    decision: { status, selectedPackageKey, updatedAt: '' },
  });

  test('approved orders in run order, package keys of every row', () => {
    const input = orderListInput({
      rows: [weeklyRow('a', 'approved', null), weeklyRow('b', 'skipped', 'hot:B'), weeklyRow('c', 'approved', 'hot:C'), weeklyRow('d', 'pending', '')],
    });
    expect(input.rows.map((r) => r.drugKey)).toEqual(['a', 'c']);
    expect([...input.packageOverrides]).toEqual([
      ['b', 'hot:B'],
      ['c', 'hot:C'],
    ]);
  });
});
