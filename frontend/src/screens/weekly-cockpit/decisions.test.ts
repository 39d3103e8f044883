import { describe, expect, test } from 'vitest';
import {
  approvedCount,
  bulkApprovalDrugKeys,
  canBulkApprove,
  currentPackageKey,
  keepUnchanged,
  packageDecision,
  rowsOfGroup,
  statusDecision,
  withDecisions,
} from './decisions';
import { decisionInputs } from './decision-queue';
import type { OrderPackageCandidate, WeeklyCockpitDecisionStatus, WeeklyCockpitGroup, WeeklyCockpitRow } from './records';

const pkg = (packageKey: string) => ({ packageKey }) as OrderPackageCandidate;

function row(
  drugKey: string,
  group: WeeklyCockpitGroup,
  status: WeeklyCockpitDecisionStatus,
  chosenKey: string | null = null,
  selectedPackage: OrderPackageCandidate | null = null,
): WeeklyCockpitRow {
  return {
    order: { drugKey, selectedPackage } as WeeklyCockpitRow['order'],
    group,
    reasons: [],
    seasonal: false,
    firstCandidate: false,
    estimatedOrderAmount: null,
    decision: { status, selectedPackageKey: chosenKey, updatedAt: '2026-05-12T00:00:00+00:00' },
  };
}

describe('one decision', () => {
  test.each([
    ['the package chosen before', row('yj:1', 'order_now', 'pending', 'chosen', pkg('own')), 'chosen'],
    ['else the order’s own package', row('yj:1', 'order_now', 'pending', null, pkg('own')), 'own'],
    ['else none', row('yj:1', 'order_now', 'pending'), null],
  ])('carries %s', (_name, r, key) => {
    expect(currentPackageKey(r)).toBe(key);
    expect(statusDecision(r, 'approved')).toEqual({ drugKey: 'yj:1', status: 'approved', selectedPackageKey: key });
    expect(statusDecision(r, 'skipped')).toEqual({ drugKey: 'yj:1', status: 'skipped', selectedPackageKey: key });
  });

  test.each(['pending', 'approved', 'skipped'] as const)('a package choice keeps the status %s', (status) => {
    expect(packageDecision(row('name:X', 'no_action', status, 'old', pkg('own')), 'new')).toEqual({
      drugKey: 'name:X',
      status,
      selectedPackageKey: 'new',
    });
  });
});

describe('bulk approval', () => {
  const rows = [
    row('a', 'order_now', 'pending', null, pkg('a-own')),
    row('b', 'needs_review', 'pending'),
    row('c', 'order_now', 'approved'),
    row('d', 'order_now', 'skipped'),
    row('e', 'no_action', 'pending'),
    row('f', 'order_now', 'pending', 'f-chosen', pkg('f-own')),
    row('g', 'order_now', 'pending'),
  ];

  test('approves the pending "order now" rows in run order, each with its package', () => {
    expect(decisionInputs({ kind: 'status', drugKeys: bulkApprovalDrugKeys(rows), status: 'approved' }, rows)).toEqual([
      { drugKey: 'a', status: 'approved', selectedPackageKey: 'a-own' },
      { drugKey: 'f', status: 'approved', selectedPackageKey: 'f-chosen' },
      { drugKey: 'g', status: 'approved', selectedPackageKey: null },
    ]);
    expect(canBulkApprove(rows)).toBe(true);
  });

  test.each([
    ['every "order now" row decided', [row('c', 'order_now', 'approved'), row('d', 'order_now', 'skipped'), row('b', 'needs_review', 'pending')]],
    ['no rows at all', []],
  ])('with %s there is nothing to send', (_name, decided) => {
    expect(bulkApprovalDrugKeys(decided)).toEqual([]);
    expect(canBulkApprove(decided)).toBe(false);
  });

  test('the approved count and the group lists come from the rows', () => {
    expect(approvedCount(rows)).toBe(1);
    expect(rowsOfGroup(rows, 'order_now').map((r) => r.order.drugKey)).toEqual(['a', 'c', 'd', 'f', 'g']);
    expect(rowsOfGroup(rows, 'no_action').map((r) => r.order.drugKey)).toEqual(['e']);
  });
});

describe('keepUnchanged', () => {
  const shown = {
    id: 'weekly_cockpit_1',
    summary: { approvedCount: 0 },
    rows: [
      { order: { drugKey: 'a', candidates: [{ key: 'x' }] }, decision: { status: 'pending' } },
      { order: { drugKey: 'b', candidates: [] }, decision: { status: 'pending' } },
    ],
    forecastReviewRows: [{ drugCode: '1' }],
  };

  test('a reply with one row changed keeps every other part', () => {
    const reply = structuredClone(shown);
    reply.rows[1].decision.status = 'approved';
    reply.summary.approvedCount = 1;
    const kept = keepUnchanged(shown, reply);
    expect(kept).toEqual(reply);
    expect(kept).not.toBe(shown);
    expect(kept.rows[0]).toBe(shown.rows[0]);
    expect(kept.rows[1]).not.toBe(shown.rows[1]);
    expect(kept.rows[1].order).toBe(shown.rows[1].order);
    expect(kept.forecastReviewRows).toBe(shown.forecastReviewRows);
    expect(kept.summary).not.toBe(shown.summary);
  });

  test('an equal reply is the shown run itself', () => {
    expect(keepUnchanged(shown, structuredClone(shown))).toBe(shown);
  });

  test.each([
    ['a key added', { a: 1 }, { a: 1, b: null }],
    ['a key removed', { a: 1, b: 2 }, { a: 1 }],
    ['a null turned into a value', { a: null }, { a: 0 }],
    ['a list grown', { a: [1] }, { a: [1, 2] }],
    ['a list shrunk', { a: [1, 2] }, { a: [1] }],
    ['an object turned into a list', { a: {} }, { a: [] }],
  ])('%s is taken from the reply', (_name, before, after) => {
    const kept = keepUnchanged(before, after);
    expect(kept).toEqual(after);
    expect(kept).not.toBe(before);
  });
});

describe('decisions shown before they are stored', () => {
  const rows = [
    row('a', 'order_now', 'pending', null, pkg('a-own')),
    row('b', 'needs_review', 'approved', 'b1'),
    row('c', 'no_action', 'pending', 'c1'),
    row('a', 'needs_review', 'skipped'),
  ];
  const shown = (decisions: Parameters<typeof withDecisions>[1]) =>
    withDecisions(rows, decisions).map((r) => [r.order.drugKey, r.decision.status, r.decision.selectedPackageKey]);
  test.each([
    ['no decision', [], [['a', 'pending', null], ['b', 'approved', 'b1'], ['c', 'pending', 'c1'], ['a', 'skipped', null]]],
    [
      'every row of a drug, the last decision winning',
      [{ drugKey: 'a', status: 'skipped', selectedPackageKey: 'x' }, { drugKey: 'a', status: 'approved', selectedPackageKey: 'a-own' }],
      [['a', 'approved', 'a-own'], ['b', 'approved', 'b1'], ['c', 'pending', 'c1'], ['a', 'approved', 'a-own']],
    ],
    ['no approval of a no-action row', [{ drugKey: 'c', status: 'approved', selectedPackageKey: 'c2' }], [['a', 'pending', null], ['b', 'approved', 'b1'], ['c', 'pending', 'c1'], ['a', 'skipped', null]]],
    ['a package choice on a no-action row', [{ drugKey: 'c', status: 'pending', selectedPackageKey: 'c2' }], [['a', 'pending', null], ['b', 'approved', 'b1'], ['c', 'pending', 'c2'], ['a', 'skipped', null]]],
    ['a decision without a key clears it', [{ drugKey: 'b', status: 'skipped' }], [['a', 'pending', null], ['b', 'skipped', null], ['c', 'pending', 'c1'], ['a', 'skipped', null]]],
    ['an unknown drug', [{ drugKey: 'zz', status: 'approved', selectedPackageKey: null }], [['a', 'pending', null], ['b', 'approved', 'b1'], ['c', 'pending', 'c1'], ['a', 'skipped', null]]],
  ] as [string, Parameters<typeof withDecisions>[1], unknown[]][])('%s', (_name, decisions, expected) => {
    expect(shown(decisions)).toEqual(expected);
  });

  test('rows the decisions leave as they are stay the same objects', () => {
    const next = withDecisions(rows, [{ drugKey: 'b', status: 'approved', selectedPackageKey: 'b1' }, { drugKey: 'c', status: 'skipped', selectedPackageKey: 'c1' }]);
    expect(next.map((r, i) => r === rows[i])).toEqual([true, true, false, true]);
    expect(rows[2].decision.status).toBe('pending');
  });
});
