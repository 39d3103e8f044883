// Dates on the user's own calendar: calendar arithmetic in the machine's
// local time zone. Day counts are differences of calendar dates, so a
// daylight-saving change (a 23- or 25-hour day) never shifts them by one.

const DAY_MS = 86_400_000;

// Local midnight of a calendar date; null when the date does not exist.
export function localMidnight(year: number, month: number, day: number): Date | null {
  if (!(month >= 1 && month <= 12 && day >= 1 && day <= 31)) return null;
  const date = new Date(2000, 0, 1);
  date.setFullYear(year, month - 1, day);
  date.setHours(0, 0, 0, 0);
  return date.getMonth() === month - 1 && date.getDate() === day ? date : null;
}

const DATE_PATTERN = /^(\d{4})-(\d{2})-(\d{2})$/;

// Local midnight of a "YYYY-MM-DD" text, or null.
export function parseLocalDate(text: string | null | undefined): Date | null {
  const m = text == null ? null : DATE_PATTERN.exec(text);
  return m ? localMidnight(Number(m[1]), Number(m[2]), Number(m[3])) : null;
}

// "YYYY-MM-DD" of a time's local calendar date, today's by default. The UTC
// date would be the previous day every Japanese morning until 09:00.
export function formatLocalDate(time: Date = new Date()): string {
  const pad = (n: number, width: number) => String(n).padStart(width, '0');
  return `${pad(time.getFullYear(), 4)}-${pad(time.getMonth() + 1, 2)}-${pad(time.getDate(), 2)}`;
}

// Number of the local calendar date, counted in days; only differences mean anything.
export function calendarDay(time: Date): number {
  return Date.UTC(time.getFullYear(), time.getMonth(), time.getDate()) / DAY_MS;
}

// Whole days from a's date to b's date, 0 when b's date is earlier.
export function daysFromTo(a: Date, b: Date): number {
  return Math.max(0, calendarDay(b) - calendarDay(a));
}

// The same day of the month and time of day, n months back; a day the target
// month lacks runs over into the next month (31 May - 3 months = 3 March).
export function monthsBefore(time: Date, n: number): Date {
  const date = new Date(time.getTime());
  date.setMonth(date.getMonth() - n);
  return date;
}

// n calendar days later (earlier for a negative n), time of day kept.
export function daysAfter(time: Date, n: number): Date {
  const date = new Date(time.getTime());
  date.setDate(date.getDate() + n);
  return date;
}
