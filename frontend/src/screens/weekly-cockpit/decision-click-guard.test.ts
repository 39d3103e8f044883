import { describe, expect, test } from 'vitest';
import { acceptsDecision, decisionMade, DOUBLE_CLICK_MS, savingEnded, type DecisionGuard } from './decision-click-guard';
import type { WeeklyCockpitDecisionStatus } from './records';

// 見送る clicked at 1000 ms; stored (saving ended) at 1800 ms.
const skipped = decisionMade('skipped', 1000);
const stored = savingEnded(skipped, 1800);

describe('a click on a row decision button', () => {
  const cases: [string, DecisionGuard | null, WeeklyCockpitDecisionStatus, number, boolean, boolean][] = [
    // what, guard, clicked, at, saving, counts
    ['the first click on a row', null, 'approved', 0, false, true],
    ['the first click while another decision of the row is stored', null, 'approved', 0, true, true],
    ['the other button, a double click later', skipped, 'approved', 1100, true, false],
    ['the other button 250 ms later, not stored yet', skipped, 'approved', 1250, true, false],
    ['the other button while the decision is still stored, long after', skipped, 'approved', 9000, true, false],
    ['the other button 250 ms later, stored quickly', savingEnded(skipped, 1100), 'approved', 1250, false, false],
    ['the other button within the interval after storing', stored, 'approved', 1800 + DOUBLE_CLICK_MS - 1, false, false],
    ['the other button once the interval after storing is over', stored, 'approved', 1800 + DOUBLE_CLICK_MS, false, true],
    ['the same button again at once', skipped, 'skipped', 1100, true, true],
    ['the other button after the interval, while a package choice is stored', stored, 'approved', 5000, true, true],
    ['the other button after the interval, the saving never seen', skipped, 'pending', 1000 + DOUBLE_CLICK_MS, false, true],
  ];
  test.each(cases)('%s', (_what, guard, clicked, at, saving, counts) => {
    expect(acceptsDecision(guard, clicked, at, saving)).toBe(counts);
  });
});

describe('the end of a row decision saving', () => {
  test('restarts the interval once', () => {
    expect(stored).toEqual({ status: 'skipped', until: 1800 + DOUBLE_CLICK_MS, stored: true });
    // A later saving of the row (a package chosen) is not this decision's.
    expect(savingEnded(stored, 2000)).toBe(stored);
    expect(savingEnded(null, 2000)).toBeNull();
  });
});
