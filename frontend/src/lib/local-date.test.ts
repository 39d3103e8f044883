import { afterEach, describe, expect, test } from 'vitest';
import { formatDateTime } from './date-time';
import { formatLocalDate } from './local-date';

// Node takes a new TZ at once, so each row sets the zone it runs in.
const startZone = process.env.TZ;
afterEach(() => {
  if (startZone === undefined) delete process.env.TZ;
  else process.env.TZ = startZone;
});

describe('formatLocalDate', () => {
  test.each([
    // 08:00 in Tokyo is 23:00 of the day before in UTC.
    ['Tokyo at 08:00', 'Asia/Tokyo', '2026-12-14T23:00:00Z', '2026-12-15'],
    ['Tokyo at 09:00', 'Asia/Tokyo', '2026-12-15T00:00:00Z', '2026-12-15'],
    ['Tokyo just before midnight', 'Asia/Tokyo', '2026-12-15T14:59:59Z', '2026-12-15'],
    ['UTC at the same instant as Tokyo 08:00', 'UTC', '2026-12-14T23:00:00Z', '2026-12-14'],
    // New York: the first hour after the spring change, the repeated hour in autumn.
    ['New York after the spring change', 'America/New_York', '2026-03-08T07:30:00Z', '2026-03-08'],
    ['New York in the repeated autumn hour', 'America/New_York', '2026-11-01T05:30:00Z', '2026-11-01'],
    ['New York late evening in summer', 'America/New_York', '2026-07-01T03:30:00Z', '2026-06-30'],
    ['Berlin just after midnight in summer', 'Europe/Berlin', '2026-06-30T22:30:00Z', '2026-07-01'],
    ['Berlin just after midnight in winter', 'Europe/Berlin', '2026-12-14T23:30:00Z', '2026-12-15'],
  ])('%s', (_name, zone, instant, expected) => {
    process.env.TZ = zone;
    expect(formatLocalDate(new Date(instant))).toBe(expected);
  });

  test('pads the month and the day', () => {
    expect(formatLocalDate(new Date(2026, 0, 5, 12))).toBe('2026-01-05');
  });
});

describe('formatDateTime', () => {
  test.each([
    ['a back-end time in Tokyo', 'Asia/Tokyo', '2026-12-14T23:05:00.123+00:00', '2026/12/15 8:05'],
    ['a Z time in Tokyo', 'Asia/Tokyo', '2026-12-15T01:30:00.000Z', '2026/12/15 10:30'],
    ['a summer time in New York', 'America/New_York', '2026-07-01T03:30:00+00:00', '2026/06/30 23:30'],
    ['not a time', 'Asia/Tokyo', 'not a time', 'not a time'],
    ['an empty text', 'Asia/Tokyo', '', ''],
  ])('%s', (_name, zone, text, expected) => {
    process.env.TZ = zone;
    expect(formatDateTime(text)).toBe(expected);
  });
});
