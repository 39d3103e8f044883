// The pharmacist's decisions on the shown run, stored one request at a time
// in the order they were made. A decision shows on its row at once (rewriting
// the run file takes longer than a click should) and its row says it is being
// stored until the back end answers. A refused decision is dropped from the
// queue and its rows go back to what is stored, marked with the refusal; the
// decisions behind it are still sent.
//
// A queued decision keeps what the pharmacist did ("approve these drugs",
// "this package for that drug"), not the request: the request is made from
// the rows as they stand when it is its turn, so a package chosen after a
// refused approval does not carry the approval with it.
import type { WeeklyCockpitDecisionInput, WeeklyCockpitRun } from '../../lib/types';
import { keepUnchanged, packageDecision, statusDecision, withDecisions } from './decisions';
import type { WeeklyCockpitDecisionStatus, WeeklyCockpitRow } from './records';

export type DecisionChange =
  | { kind: 'status'; drugKeys: readonly string[]; status: WeeklyCockpitDecisionStatus }
  | { kind: 'package'; drugKey: string; packageKey: string };

export interface QueuedDecision {
  id: number;
  runId: string;
  change: DecisionChange;
  // Shown when a refusal carries no message of its own.
  fallback: string;
}

export interface DecisionQueue {
  // The run as the back end last gave it.
  stored: WeeklyCockpitRun | null;
  // Not yet answered, oldest first; the first is the one being sent.
  pending: readonly QueuedDecision[];
  // Per drug key, the message of a refused decision the pharmacist has not
  // acted on since.
  refusals: Readonly<Record<string, string>>;
  nextId: number;
}

export type DecisionQueueEvent =
  // A run read or made by another action; null when none is shown.
  | { type: 'shown'; run: WeeklyCockpitRun | null }
  | { type: 'enqueue'; change: DecisionChange; fallback: string }
  // The back end's answer to the first queued decision.
  | { type: 'stored'; id: number; run: WeeklyCockpitRun }
  | { type: 'refused'; id: number; message: string }
  // An export wrote a file and recorded its name on the run.
  | { type: 'output'; runId: string; change: Partial<Pick<WeeklyCockpitRun, 'outputCsvFileName' | 'outputPdfFileName'>> };

export const emptyQueue: DecisionQueue = { stored: null, pending: [], refusals: {}, nextId: 1 };

export function changedDrugKeys(change: DecisionChange): readonly string[] {
  return change.kind === 'status' ? change.drugKeys : [change.drugKey];
}

function withoutKeys(refusals: Readonly<Record<string, string>>, keys: readonly string[]): Readonly<Record<string, string>> {
  if (!keys.some((key) => key in refusals)) return refusals;
  const left = { ...refusals };
  for (const key of keys) delete left[key];
  return left;
}

export function decisionQueueReducer(state: DecisionQueue, event: DecisionQueueEvent): DecisionQueue {
  switch (event.type) {
    case 'shown': {
      // Another run: the decisions made on the one before have no rows left
      // to show on, and an answer still under way is not taken.
      const same = state.stored !== null && event.run !== null && state.stored.id === event.run.id;
      if (same) return { ...state, stored: keepUnchanged(state.stored, event.run) };
      return { ...state, stored: event.run, pending: [], refusals: {} };
    }
    case 'enqueue': {
      if (state.stored === null) return state;
      const queued: QueuedDecision = { id: state.nextId, runId: state.stored.id, change: event.change, fallback: event.fallback };
      return {
        ...state,
        pending: [...state.pending, queued],
        refusals: withoutKeys(state.refusals, changedDrugKeys(event.change)),
        nextId: state.nextId + 1,
      };
    }
    case 'stored': {
      const [first, ...rest] = state.pending;
      if (first?.id !== event.id) return state;
      const same = state.stored !== null && state.stored.id === event.run.id;
      return { ...state, stored: same ? keepUnchanged(state.stored, event.run) : state.stored, pending: rest };
    }
    case 'refused': {
      const [first, ...rest] = state.pending;
      if (first?.id !== event.id) return state;
      const refusals = { ...state.refusals };
      for (const key of changedDrugKeys(first.change)) refusals[key] = event.message;
      return { ...state, pending: rest, refusals };
    }
    case 'output': {
      const { stored } = state;
      if (stored === null || stored.id !== event.runId) return state;
      return { ...state, stored: { ...stored, ...event.change } };
    }
  }
}

type DecisionRow = Pick<WeeklyCockpitRow, 'order' | 'group' | 'decision'>;

// The request of a queued decision, made from the rows as they stand: each
// drug's first row gives the package or status the decision keeps. Drugs no
// row names are left out.
export function decisionInputs(change: DecisionChange, rows: readonly DecisionRow[]): WeeklyCockpitDecisionInput[] {
  const byKey = new Map<string, DecisionRow>();
  for (const row of rows) if (!byKey.has(row.order.drugKey)) byKey.set(row.order.drugKey, row);
  if (change.kind === 'package') {
    const row = byKey.get(change.drugKey);
    return row ? [packageDecision(row, change.packageKey)] : [];
  }
  const inputs: WeeklyCockpitDecisionInput[] = [];
  for (const key of change.drugKeys) {
    const row = byKey.get(key);
    if (row) inputs.push(statusDecision(row, change.status));
  }
  return inputs;
}

// The run as it reads once every queued decision for it is stored: what the
// screen shows. Rows no queued decision names stay the stored objects.
export function shownRun({ stored, pending }: Pick<DecisionQueue, 'stored' | 'pending'>): WeeklyCockpitRun | null {
  if (stored === null) return null;
  let rows = stored.rows;
  for (const queued of pending) {
    if (queued.runId === stored.id) rows = withDecisions(rows, decisionInputs(queued.change, rows));
  }
  return rows === stored.rows ? stored : { ...stored, rows };
}

// The drug keys whose decisions are still being stored.
export function savingDrugKeys(pending: DecisionQueue['pending']): ReadonlySet<string> {
  const keys = new Set<string>();
  for (const queued of pending) for (const key of changedDrugKeys(queued.change)) keys.add(key);
  return keys;
}

export type SendDecisions = (runId: string, decisions: WeeklyCockpitDecisionInput[]) => Promise<WeeklyCockpitRun>;

export interface DecisionQueueStore {
  getState(): DecisionQueue;
  subscribe(listener: () => void): () => void;
  dispatch(event: DecisionQueueEvent): void;
  // Resolves once nothing is queued: the actions that read or replace the
  // stored run wait for it.
  whenStored(): Promise<void>;
}

// The queue as a store the screen subscribes to: it applies the events and
// sends the first queued decision whenever none is under way. `describe`
// turns a failure into the text shown (the failure's own message, else the
// decision's fallback); `onRefused` hears each refusal, with the decision refused.
export function createDecisionQueueStore(
  send: SendDecisions,
  describe: (failure: unknown, fallback: string) => string,
  onRefused: (message: string, refused: QueuedDecision) => void = () => {},
): DecisionQueueStore {
  let state = emptyQueue;
  let sending: number | null = null;
  const listeners = new Set<() => void>();
  let waiting: (() => void)[] = [];

  const sendFirst = () => {
    const first = state.pending[0];
    if (!first || sending === first.id) return;
    sending = first.id;
    // The first decision's run is the stored one: another run empties the queue.
    const inputs = decisionInputs(first.change, state.stored?.rows ?? []);
    const answer = inputs.length === 0 && state.stored ? Promise.resolve(state.stored) : send(first.runId, inputs);
    answer.then(
      (run) => dispatch({ type: 'stored', id: first.id, run }),
      (failure: unknown) => {
        const message = describe(failure, first.fallback);
        // A refusal of a decision the queue has dropped is not news.
        const current = state.pending[0]?.id === first.id;
        dispatch({ type: 'refused', id: first.id, message });
        if (current) onRefused(message, first);
      },
    );
  };

  const dispatch = (event: DecisionQueueEvent) => {
    const next = decisionQueueReducer(state, event);
    if (next === state) return;
    state = next;
    if (state.pending[0]?.id !== sending) sending = null;
    sendFirst();
    if (state.pending.length === 0 && waiting.length > 0) {
      const done = waiting;
      waiting = [];
      for (const resolve of done) resolve();
    }
    for (const listener of listeners) listener();
  };

  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    dispatch,
    whenStored: () => (state.pending.length === 0 ? Promise.resolve() : new Promise((resolve) => waiting.push(resolve))),
  };
}
