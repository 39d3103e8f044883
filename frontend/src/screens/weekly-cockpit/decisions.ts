// The decisions the screen sends for a run's rows, and how a run that comes
// back keeps the parts that did not change.
import type { WeeklyCockpitDecisionInput } from '../../lib/types';
import type { WeeklyCockpitDecisionStatus, WeeklyCockpitGroup, WeeklyCockpitRow } from './records';

type DecisionRow = Pick<WeeklyCockpitRow, 'order' | 'group' | 'decision'>;

// The package a decision carries when the pharmacist did not pick one here:
// the one chosen before, else the order's own.
export function currentPackageKey(row: DecisionRow): string | null {
  return row.decision.selectedPackageKey ?? row.order.selectedPackage?.packageKey ?? null;
}

export function statusDecision(row: DecisionRow, status: WeeklyCockpitDecisionStatus): WeeklyCockpitDecisionInput {
  return { drugKey: row.order.drugKey, status, selectedPackageKey: currentPackageKey(row) };
}

// A package picked in the row's select keeps the row's status as it is.
export function packageDecision(row: DecisionRow, packageKey: string): WeeklyCockpitDecisionInput {
  return { drugKey: row.order.drugKey, status: row.decision.status, selectedPackageKey: packageKey };
}

function bulkApprovable(row: DecisionRow): boolean {
  return row.group === 'order_now' && row.decision.status === 'pending';
}

// The drugs bulk approval approves: the pending rows of "order_now", in run order.
export function bulkApprovalDrugKeys(rows: readonly DecisionRow[]): string[] {
  return rows.filter(bulkApprovable).map((row) => row.order.drugKey);
}

export function canBulkApprove(rows: readonly DecisionRow[]): boolean {
  return rows.some(bulkApprovable);
}

// Counted on the screen from the rows, not taken from the run's summary.
export function approvedCount(rows: readonly Pick<WeeklyCockpitRow, 'decision'>[]): number {
  let count = 0;
  for (const row of rows) if (row.decision.status === 'approved') count += 1;
  return count;
}

export function rowsOfGroup<T extends Pick<WeeklyCockpitRow, 'group'>>(rows: readonly T[], group: WeeklyCockpitGroup): T[] {
  return rows.filter((row) => row.group === group);
}

// The rows as they read once the decisions are stored, shown while the back
// end stores them: each row takes the status and package key of the last
// decision for its drug, except that a "no_action" row is never approved.
// The package's figures on the order are the back end's to recompute; its
// answer replaces these rows. Rows no decision names stay the same objects.
export function withDecisions<T extends DecisionRow>(rows: readonly T[], decisions: readonly WeeklyCockpitDecisionInput[]): T[] {
  const byKey = new Map<string, WeeklyCockpitDecisionInput>();
  for (const decision of decisions) byKey.set(decision.drugKey, decision);
  return rows.map((row) => {
    const decision = byKey.get(row.order.drugKey);
    if (!decision || (decision.status === 'approved' && row.group === 'no_action')) return row;
    const selectedPackageKey = decision.selectedPackageKey ?? null;
    if (row.decision.status === decision.status && row.decision.selectedPackageKey === selectedPackageKey) return row;
    return { ...row, decision: { ...row.decision, status: decision.status, selectedPackageKey } };
  });
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// `next` with every part that equals the same part of `prev` replaced by
// prev's own object. A decision reply is a whole new run; sharing what did
// not change lets the screen redraw only the rows that did. Nothing is copied
// until a difference is found, so an unchanged run costs only the comparison.
export function keepUnchanged<T>(prev: unknown, next: T): T {
  if (Object.is(prev, next)) return prev as T;
  if (Array.isArray(prev) && Array.isArray(next)) {
    let out: unknown[] | null = prev.length === next.length ? null : [];
    for (let i = 0; i < next.length; i += 1) {
      const kept = keepUnchanged(prev[i], next[i]);
      if (out === null && kept !== prev[i]) out = prev.slice(0, i);
      out?.push(kept);
    }
    return (out ?? prev) as T;
  }
  if (isPlainObject(prev) && isPlainObject(next)) {
    const keys = Object.keys(next);
    let out: Record<string, unknown> | null = keys.length === Object.keys(prev).length ? null : {};
    for (let i = 0; i < keys.length; i += 1) {
      const key = keys[i];
      const kept = keepUnchanged(prev[key], next[key]);
      if (out === null && (kept !== prev[key] || !(key in prev))) {
        out = {};
        // The keys before this one were all kept from prev.
        for (let j = 0; j < i; j += 1) out[keys[j]] = prev[keys[j]];
      }
      if (out !== null) out[key] = kept;
    }
    return (out ?? prev) as T;
  }
  return next;
}
