import { describe, expect, test } from 'vitest';
import type { WeeklyCockpitDecisionInput, WeeklyCockpitRun } from '../../lib/types';
import {
  createDecisionQueueStore,
  decisionInputs,
  decisionQueueReducer,
  emptyQueue,
  savingDrugKeys,
  shownRun,
  type DecisionChange,
  type DecisionQueue,
  type DecisionQueueEvent,
  type QueuedDecision,
} from './decision-queue';
import type { OrderPackageCandidate, WeeklyCockpitDecisionStatus, WeeklyCockpitGroup, WeeklyCockpitRow } from './records';

function row(drugKey: string, group: WeeklyCockpitGroup, status: WeeklyCockpitDecisionStatus, chosenKey: string | null = null): WeeklyCockpitRow {
  return {
    order: { drugKey, selectedPackage: { packageKey: `${drugKey}-own` } as OrderPackageCandidate } as WeeklyCockpitRow['order'],
    group,
    reasons: [],
    seasonal: false,
    firstCandidate: false,
    estimatedOrderAmount: null,
    decision: { status, selectedPackageKey: chosenKey, updatedAt: '2026-05-12T00:00:00+00:00' },
  };
}

function run(id: string, rows: WeeklyCockpitRow[], extra: Partial<WeeklyCockpitRun> = {}): WeeklyCockpitRun {
  return { id, rows, outputCsvFileName: null, outputPdfFileName: null, ...extra } as WeeklyCockpitRun;
}

const A = row('a', 'order_now', 'pending');
const B = row('b', 'needs_review', 'pending');
const C = row('c', 'no_action', 'skipped');
const runX = run('x', [A, B, C]);
const approve = (...drugKeys: string[]): DecisionChange => ({ kind: 'status', drugKeys, status: 'approved' });
const skip = (...drugKeys: string[]): DecisionChange => ({ kind: 'status', drugKeys, status: 'skipped' });
const pick = (drugKey: string, packageKey: string): DecisionChange => ({ kind: 'package', drugKey, packageKey });
const queued = (id: number, change: DecisionChange, runId = 'x'): QueuedDecision => ({ id, runId, change, fallback: 'F' });
const state = (changes: Partial<DecisionQueue> = {}): DecisionQueue => ({ ...emptyQueue, stored: runX, ...changes });
const storedX = run('x', [{ ...A, decision: { ...A.decision, status: 'approved' } }, B, C]);

describe('the decision queue', () => {
  const cases: [string, DecisionQueue, DecisionQueueEvent, DecisionQueue][] = [
    ['a decision joins the end of the queue, for the shown run', state({ pending: [queued(1, approve('a'))], nextId: 2 }),
      { type: 'enqueue', change: skip('b'), fallback: 'F' },
      state({ pending: [queued(1, approve('a')), queued(2, skip('b'))], nextId: 3 })],
    ['a new decision on a refused row takes its mark away', state({ refusals: { a: 'no', b: 'no' } }),
      { type: 'enqueue', change: pick('a', 'p'), fallback: 'F' },
      state({ pending: [queued(1, pick('a', 'p'))], refusals: { b: 'no' }, nextId: 2 })],
    ['nothing is queued without a run', state({ stored: null }),
      { type: 'enqueue', change: approve('a'), fallback: 'F' }, state({ stored: null })],
    ['the answer to the first decision becomes the stored run', state({ pending: [queued(1, approve('a')), queued(2, skip('b'))] }),
      { type: 'stored', id: 1, run: storedX }, state({ stored: storedX, pending: [queued(2, skip('b'))] })],
    ['an answer to a decision no longer queued is not taken', state({ pending: [queued(2, skip('b'))] }),
      { type: 'stored', id: 1, run: storedX }, state({ pending: [queued(2, skip('b'))] })],
    ['a refusal marks every drug of the decision and the rest stays queued',
      state({ pending: [queued(1, approve('a', 'b')), queued(2, skip('c'))], refusals: { c: 'old' } }),
      { type: 'refused', id: 1, message: 'refused' },
      state({ pending: [queued(2, skip('c'))], refusals: { c: 'old', a: 'refused', b: 'refused' } })],
    ['a refusal of a decision no longer queued changes nothing', state({ pending: [] }),
      { type: 'refused', id: 1, message: 'refused' }, state({ pending: [] })],
    ['the same run read again keeps the queue and the marks',
      state({ pending: [queued(1, approve('a'))], refusals: { b: 'no' } }),
      { type: 'shown', run: storedX }, state({ stored: storedX, pending: [queued(1, approve('a'))], refusals: { b: 'no' } })],
    ['another run drops the decisions and marks of the one before',
      state({ pending: [queued(1, approve('a'))], refusals: { b: 'no' }, nextId: 2 }),
      { type: 'shown', run: run('y', [A]) }, state({ stored: run('y', [A]), nextId: 2 })],
    ['no run at all likewise', state({ pending: [queued(1, approve('a'))], refusals: { b: 'no' } }),
      { type: 'shown', run: null }, state({ stored: null })],
    ['a written file is recorded on the stored run', state(),
      { type: 'output', runId: 'x', change: { outputPdfFileName: 'a.pdf' } }, state({ stored: run('x', [A, B, C], { outputPdfFileName: 'a.pdf' }) })],
    ['a file of another run is not', state(), { type: 'output', runId: 'y', change: { outputCsvFileName: 'a.csv' } }, state()],
  ];
  test.each(cases)('%s', (_name, before, event, after) => {
    expect(decisionQueueReducer(before, event)).toEqual(after);
  });

  test('rows that did not change keep their objects when the answer comes', () => {
    const answer = run('x', [structuredClone(storedX.rows[0]), structuredClone(B), structuredClone(C)]);
    const next = decisionQueueReducer(state({ pending: [queued(1, approve('a'))] }), { type: 'stored', id: 1, run: answer });
    expect(next.stored?.rows[0]).not.toBe(A);
    expect(next.stored?.rows[1]).toBe(B);
    expect(next.stored?.rows[2]).toBe(C);
  });
});

describe('what the screen shows', () => {
  test('the stored run with every queued decision applied in turn; a no-action row is never approved', () => {
    const shown = shownRun(state({ pending: [queued(1, approve('a', 'c')), queued(2, pick('a', 'p2')), queued(3, skip('b')), queued(4, approve('b'))] }));
    expect(shown?.rows.map((r) => [r.order.drugKey, r.decision.status, r.decision.selectedPackageKey])).toEqual([
      ['a', 'approved', 'p2'],
      ['b', 'approved', 'b-own'],
      ['c', 'skipped', null],
    ]);
    expect(shown?.rows[2]).toBe(C);
  });

  test('without queued decisions it is the stored run itself', () => {
    expect(shownRun(state())).toBe(runX);
    expect(shownRun(state({ stored: null }))).toBeNull();
  });

  test('the rows being stored', () => {
    expect([...savingDrugKeys([queued(1, approve('a', 'b')), queued(2, pick('c', 'p'))])].sort()).toEqual(['a', 'b', 'c']);
  });
});

describe('the request of a queued decision', () => {
  const rows = [row('a', 'order_now', 'approved', 'chosen'), row('b', 'no_action', 'pending'), row('a', 'order_now', 'skipped')];
  test.each<[string, DecisionChange, WeeklyCockpitDecisionInput[]]>([
    ['a status keeps the package chosen before, from the drug’s first row', skip('a'), [{ drugKey: 'a', status: 'skipped', selectedPackageKey: 'chosen' }]],
    ['else the order’s own', approve('b'), [{ drugKey: 'b', status: 'approved', selectedPackageKey: 'b-own' }]],
    ['a package keeps the status as it stands', pick('a', 'p'), [{ drugKey: 'a', status: 'approved', selectedPackageKey: 'p' }]],
    ['drugs without a row are left out', approve('z', 'b'), [{ drugKey: 'b', status: 'approved', selectedPackageKey: 'b-own' }]],
    ['a package for a drug without a row is nothing', pick('z', 'p'), []],
  ])('%s', (_name, change, inputs) => {
    expect(decisionInputs(change, rows)).toEqual(inputs);
  });
});

describe('the queue store', () => {
  // A back end whose answers the test gives one by one.
  function backEnd() {
    const calls: { runId: string; decisions: WeeklyCockpitDecisionInput[]; answer: (run: WeeklyCockpitRun) => void; refuse: (e: unknown) => void }[] = [];
    const send = (runId: string, decisions: WeeklyCockpitDecisionInput[]) =>
      new Promise<WeeklyCockpitRun>((answer, refuse) => calls.push({ runId, decisions, answer, refuse }));
    return { calls, send };
  }
  const settle = () => new Promise((r) => setTimeout(r, 0));
  const describeFailure = (failure: unknown, fallback: string) => (failure instanceof Error && failure.message) || fallback;

  test('sends one decision at a time in order, each made from the rows as stored before it', async () => {
    const { calls, send } = backEnd();
    const store = createDecisionQueueStore(send, describeFailure);
    store.dispatch({ type: 'shown', run: runX });
    store.dispatch({ type: 'enqueue', change: approve('a'), fallback: 'F' });
    store.dispatch({ type: 'enqueue', change: pick('a', 'p'), fallback: 'F' });
    let stored = false;
    void store.whenStored().then(() => (stored = true));
    expect(calls.map((c) => c.decisions)).toEqual([[{ drugKey: 'a', status: 'approved', selectedPackageKey: 'a-own' }]]);
    calls[0].answer(storedX);
    await settle();
    expect(calls[1]).toMatchObject({ runId: 'x', decisions: [{ drugKey: 'a', status: 'approved', selectedPackageKey: 'p' }] });
    expect(stored).toBe(false);
    calls[1].answer(storedX);
    await settle();
    expect(stored).toBe(true);
    expect(store.getState().pending).toEqual([]);
  });

  test('a refusal is told with its decision and marked, and the next decision goes out without it', async () => {
    const { calls, send } = backEnd();
    const told: [string, number, string][] = [];
    const store = createDecisionQueueStore(send, describeFailure, (message, refused) => told.push([message, refused.id, refused.fallback]));
    store.dispatch({ type: 'shown', run: runX });
    store.dispatch({ type: 'enqueue', change: approve('a'), fallback: 'F' });
    store.dispatch({ type: 'enqueue', change: pick('a', 'p'), fallback: 'F' });
    store.dispatch({ type: 'enqueue', change: skip('b'), fallback: 'G' });
    calls[0].refuse(new Error('保存できません'));
    await settle();
    expect(told).toEqual([['保存できません', 1, 'F']]);
    expect(store.getState().refusals).toEqual({ a: '保存できません' });
    // The package choice no longer carries the refused approval.
    expect(calls[1].decisions).toEqual([{ drugKey: 'a', status: 'pending', selectedPackageKey: 'p' }]);
    calls[1].refuse({});
    await settle();
    expect(told).toEqual([['保存できません', 1, 'F'], ['F', 2, 'F']]);
    expect(calls[2].decisions).toEqual([{ drugKey: 'b', status: 'skipped', selectedPackageKey: 'b-own' }]);
    calls[2].answer(run('x', [A, { ...B, decision: { ...B.decision, status: 'skipped' } }, C]));
    await settle();
    expect(shownRun(store.getState())?.rows.map((r) => r.decision.status)).toEqual(['pending', 'skipped', 'skipped']);
    expect(calls).toHaveLength(3);
  });

  test('another run shown meanwhile: the answer under way is not taken and nothing more is sent', async () => {
    const { calls, send } = backEnd();
    const store = createDecisionQueueStore(send, describeFailure);
    store.dispatch({ type: 'shown', run: runX });
    store.dispatch({ type: 'enqueue', change: approve('a'), fallback: 'F' });
    store.dispatch({ type: 'enqueue', change: skip('b'), fallback: 'F' });
    const other = run('y', [A]);
    store.dispatch({ type: 'shown', run: other });
    await store.whenStored();
    calls[0].answer(storedX);
    await settle();
    expect(store.getState().stored).toBe(other);
    expect(calls).toHaveLength(1);
  });
});
