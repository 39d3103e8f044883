// Which clicks on a row's two decision buttons count. The buttons sit next to
// each other, so the second click of a double click, or a click made again a
// moment later out of habit, can land on the other one: a click on the row's
// other decision is let go while the row's decision is being stored and for a
// double click's interval after it is made and after it is stored.
import type { WeeklyCockpitDecisionStatus } from './records';

// The longest double click time of the common desktops (GTK 400 ms, Windows 500 ms).
export const DOUBLE_CLICK_MS = 500;

export interface DecisionGuard {
  // The decision made last on the row, when, and whether it has been stored
  // since (the row's saving ended).
  status: WeeklyCockpitDecisionStatus;
  until: number;
  stored: boolean;
}

export function decisionMade(status: WeeklyCockpitDecisionStatus, now: number): DecisionGuard {
  return { status, until: now + DOUBLE_CLICK_MS, stored: false };
}

// The row's saving ended: the interval runs again from now.
export function savingEnded(guard: DecisionGuard | null, now: number): DecisionGuard | null {
  if (guard === null || guard.stored) return guard;
  return { ...guard, until: now + DOUBLE_CLICK_MS, stored: true };
}

// Whether a click on `status` at `now` makes a decision; `saving`: the row's
// decision is being stored.
export function acceptsDecision(
  guard: DecisionGuard | null,
  status: WeeklyCockpitDecisionStatus,
  now: number,
  saving: boolean,
): boolean {
  if (guard === null || guard.status === status) return true;
  if (saving && !guard.stored) return false;
  return now >= guard.until;
}
