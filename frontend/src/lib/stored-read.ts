// A read of stored data either answers or says why it could not: a failed
// read is never taken for "nothing stored", or the user would import or run
// again over data that is still there.
import { errorText } from './errors';

// What a tile or a list shows in place of the values it could not read.
export const UNREADABLE_TEXT = '読み込めませんでした';

export type StoredRead<T> = { ok: true; value: T } | { ok: false; message: string };

// The read's answer, or its failure's message (`fallback` when it has none).
export function readStored<T>(read: Promise<T>, fallback: string): Promise<StoredRead<T>> {
  return read.then(
    (value): StoredRead<T> => ({ ok: true, value }),
    (failure: unknown): StoredRead<T> => ({ ok: false, message: errorText(failure, fallback) }),
  );
}

// The answered value, or `otherwise` for a failed read.
export function valueOr<T>(read: StoredRead<T>, otherwise: T): T {
  return read.ok ? read.value : otherwise;
}

// Why the read failed; null when it answered.
export function failureOf(read: StoredRead<unknown>): string | null {
  return read.ok ? null : read.message;
}

// The failures to show, each message once and in order.
export function failureMessages(failures: readonly (string | null)[]): string[] {
  const messages: string[] = [];
  for (const failure of failures) if (failure !== null && !messages.includes(failure)) messages.push(failure);
  return messages;
}
