import { describe, expect, test } from 'vitest';
import type { RunConditions } from './run-request';
import {
  DATE_TEXT,
  END_BEFORE_START_TEXT,
  HIGH_COST_TEXT,
  WINDOW_DAYS_TEXT,
  isCalendarDate,
  runConditionErrors,
} from './run-conditions-schema';

const VALID: RunConditions = {
  startDate: '2026-12-16',
  endDate: '2026-12-22',
  earlyWindowDays: '0',
  lateWindowDays: '30',
  highCostThreshold: '10000',
};

describe('the run conditions', () => {
  test.each<[string, Partial<RunConditions>, Partial<Record<keyof RunConditions, string>>]>([
    ['the defaults pass', {}, {}],
    ['an end equal to the start passes', { endDate: '2026-12-16' }, {}],
    ['a threshold of 0 passes', { highCostThreshold: '0' }, {}],
    ['a threshold with a fraction passes', { highCostThreshold: '1500.5' }, {}],
    ['-1 days is refused', { earlyWindowDays: '-1' }, { earlyWindowDays: WINDOW_DAYS_TEXT }],
    ['1.5 days is refused', { lateWindowDays: '1.5' }, { lateWindowDays: WINDOW_DAYS_TEXT }],
    ['31 days is refused', { earlyWindowDays: '31' }, { earlyWindowDays: WINDOW_DAYS_TEXT }],
    ['an emptied day field is refused', { lateWindowDays: '' }, { lateWindowDays: WINDOW_DAYS_TEXT }],
    ['a negative threshold is refused', { highCostThreshold: '-1' }, { highCostThreshold: HIGH_COST_TEXT }],
    ['an emptied threshold is refused', { highCostThreshold: ' ' }, { highCostThreshold: HIGH_COST_TEXT }],
    ['an emptied date is refused', { startDate: '' }, { startDate: DATE_TEXT }],
    ['a day not on the calendar is refused', { endDate: '2027-02-29' }, { endDate: DATE_TEXT }],
    ['an end before the start is refused beside the end', { endDate: '2026-12-15' }, { endDate: END_BEFORE_START_TEXT }],
    [
      'every field is checked at once',
      { earlyWindowDays: '-1', lateWindowDays: '1.5', highCostThreshold: 'x', startDate: 'x' },
      { earlyWindowDays: WINDOW_DAYS_TEXT, lateWindowDays: WINDOW_DAYS_TEXT, highCostThreshold: HIGH_COST_TEXT, startDate: DATE_TEXT },
    ],
  ])('%s', (_label, change, errors) => {
    expect(runConditionErrors({ ...VALID, ...change })).toEqual(errors);
  });

  test.each([
    ['2028-02-29', true],
    ['2026-02-29', false],
    ['2026-13-01', false],
    ['2026-1-01', false],
    ['2026-12-31', true],
  ])('%s is a calendar date: %s', (text, valid) => {
    expect(isCalendarDate(text)).toBe(valid);
  });
});

