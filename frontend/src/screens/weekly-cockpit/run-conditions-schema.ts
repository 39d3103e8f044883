// The rules the five run conditions must meet before a run is sent, with the
// message shown beside each field. The back end would refuse the same values
// with a text meant for developers.
import { z } from '../../lib/schema';
import type { RunConditions } from './run-request';

export const WINDOW_DAYS_TEXT = '0から30までの整数を入力してください。';
export const HIGH_COST_TEXT = '0以上の数値を入力してください。';
export const DATE_TEXT = '日付を正しく入力してください。';
export const END_BEFORE_START_TEXT = '終了日は開始日と同じか、それより後の日付にしてください。';

export const MAX_WINDOW_DAYS = 30;

// "YYYY-MM-DD" naming a day of the calendar (no 2月30日).
export function isCalendarDate(text: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return false;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(Date.UTC(year, month - 1, day));
  return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}

const windowDays = z
  .string()
  .refine((text) => /^\s*\d+\s*$/.test(text) && Number(text) <= MAX_WINDOW_DAYS, { message: WINDOW_DAYS_TEXT });

const highCost = z.string().refine(
  (text) => {
    const trimmed = text.trim();
    if (trimmed === '') return false;
    const value = Number(trimmed);
    return Number.isFinite(value) && value >= 0;
  },
  { message: HIGH_COST_TEXT },
);

const date = z.string().refine(isCalendarDate, { message: DATE_TEXT });

export const runConditionsSchema = z
  .object({
    startDate: date,
    endDate: date,
    earlyWindowDays: windowDays,
    lateWindowDays: windowDays,
    highCostThreshold: highCost,
  })
  .refine((c) => !isCalendarDate(c.startDate) || !isCalendarDate(c.endDate) || c.startDate <= c.endDate, {
    message: END_BEFORE_START_TEXT,
    path: ['endDate'],
  });

export type RunConditionErrors = Partial<Record<keyof RunConditions, string>>;

// The first message of each field that breaks a rule; empty when the run may go.
export function runConditionErrors(conditions: RunConditions): RunConditionErrors {
  const checked = runConditionsSchema.safeParse(conditions);
  if (checked.success) return {};
  const errors: RunConditionErrors = {};
  for (const issue of checked.error.issues) {
    const key = issue.path[0] as keyof RunConditions;
    errors[key] ??= issue.message;
  }
  return errors;
}
