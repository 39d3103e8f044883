// The stored records that more than one screen reads and the shell itself
// shows: the settings, whether a HOT code master is stored and whether a stock
// snapshot is. Any screen may read them again (a 再読み込み, a list read after
// an import); every such read goes through this store, so that the shell's
// settings, its notice and the pre-import badge follow the newest answers.
//
// Each read takes the next ticket. An answer is kept only when no newer read
// of the same record was asked for since: an older read that answers late
// (its request overtaken by a 再読み込み) never replaces a newer answer. A
// saved value takes a ticket of its own and stands for every read before it.
import { readStored, type StoredRead } from '../lib/stored-read';
import type { AppSettings, HotCodeMasterSummary, PreImportReadiness, StockSnapshotSummary } from '../lib/types';
import { preImportMissingCount } from './pre-import';

export const SETTINGS_UNREADABLE_TEXT = '保存済みの設定を読み込めませんでした。';
// An action that uses the settings, refused because they cannot be read.
export const SETTINGS_REFUSED_TEXT =
  '保存済みの設定を読み込めないため、何も実行していません。「設定を再読み込み」で読み込み直すか、事前インポートの「設定を保存」で設定を保存してから、もう一度操作してください。';

// What an answer says of each record: the settings or why they could not be
// read; whether the master and a snapshot are stored (null: could not be read).
export interface SharedValues {
  settings: StoredRead<AppSettings>;
  hotMaster: boolean | null;
  stock: boolean | null;
}

export type SharedRecord = keyof SharedValues;

export interface Tracked<T> {
  // The ticket of the newest read asked for, and of the answer held (0: none).
  asked: number;
  answered: number;
  value: T | null;
}

export type SharedReads = { [K in SharedRecord]: Tracked<SharedValues[K]> } & {
  // The badge's count, taken whenever every record's newest read had
  // answered; null until that first happens. A read under way leaves the
  // count as it was: a count made from some new answers beside some old ones
  // is never shown.
  missing: number | null;
};

export type SharedReadEvent =
  | { type: 'asked'; record: SharedRecord; ticket: number }
  | { [K in SharedRecord]: { type: 'answered'; record: K; ticket: number; value: SharedValues[K] } }[SharedRecord];

const NOTHING = { asked: 0, answered: 0, value: null };
export const NO_READS: SharedReads = { settings: NOTHING, hotMaster: NOTHING, stock: NOTHING, missing: null };

const RECORDS: readonly SharedRecord[] = ['settings', 'hotMaster', 'stock'];

const settledRecord = (tracked: Tracked<unknown>) => tracked.answered > 0 && tracked.answered === tracked.asked;

// The same settings read again keep their record, so that nothing shown from
// them (the settings form's values among them) is set again.
function sameSettings(a: StoredRead<AppSettings> | null, b: StoredRead<AppSettings>): boolean {
  return a !== null && a.ok && b.ok && JSON.stringify(a.value) === JSON.stringify(b.value);
}

export function sharedReadsReducer(state: SharedReads, event: SharedReadEvent): SharedReads {
  const tracked: Tracked<unknown> = state[event.record];
  let next: SharedReads;
  if (event.type === 'asked') {
    if (event.ticket <= tracked.asked) return state;
    next = { ...state, [event.record]: { ...tracked, asked: event.ticket } };
  } else {
    if (event.ticket < tracked.asked || event.ticket <= tracked.answered) return state;
    const value =
      event.record === 'settings' && sameSettings(state.settings.value, event.value) ? state.settings.value : event.value;
    next = { ...state, [event.record]: { asked: event.ticket, answered: event.ticket, value } };
  }
  if (!RECORDS.every((record) => settledRecord(next[record]))) return next;
  return { ...next, missing: preImportMissingCount(next.settings.value, readinessOf(next)) };
}

function readinessOf(reads: SharedReads): PreImportReadiness {
  return { hotMasterReady: reads.hotMaster.value, stockReady: reads.stock.value };
}

export interface SharedReaders {
  settings: () => Promise<AppSettings>;
  hotMasterSummary: () => Promise<HotCodeMasterSummary | null>;
  stockSnapshots: () => Promise<StockSnapshotSummary[]>;
}

// What the screens are handed: the reads, and what is known without one.
export interface SharedReadActions {
  // Reads the settings (again): answers with this read's settings or why it
  // could not read them. `read` is a read already asked for (at start-up).
  readSettings(read?: Promise<AppSettings>): Promise<StoredRead<AppSettings>>;
  // The stored settings an action works with (a run, an export, a change of
  // one setting): the shell's when its newest read answered with them, else
  // those of a read asked for now. A failure is the read's: the action is
  // then refused, for it would go on with the defaults in their place (no
  // drug master) or write them over every other setting.
  storedSettings(): Promise<StoredRead<AppSettings>>;
  // The settings record the back end saved.
  settingsSaved(settings: AppSettings): void;
  // The master's summary and the snapshot list, as the commands answer them.
  readHotMasterSummary(): Promise<HotCodeMasterSummary | null>;
  readStockSnapshots(): Promise<StockSnapshotSummary[]>;
  // Every snapshot was deleted (the full reset).
  snapshotsDeleted(): void;
}

export interface SharedReadsStore extends SharedReadActions {
  getState(): SharedReads;
  subscribe(listener: () => void): () => void;
}

export function createSharedReadsStore(readers: SharedReaders): SharedReadsStore {
  let state = NO_READS;
  let tickets = 0;
  const listeners = new Set<() => void>();

  const dispatch = (event: SharedReadEvent) => {
    const next = sharedReadsReducer(state, event);
    if (next === state) return;
    state = next;
    for (const listener of listeners) listener();
  };

  // Asks for a read of `record` and keeps what its answer says of it.
  function track<K extends SharedRecord, T>(record: K, answer: Promise<StoredRead<T>>, says: (read: StoredRead<T>) => SharedValues[K]) {
    const ticket = ++tickets;
    dispatch({ type: 'asked', record, ticket });
    void answer.then((read) => dispatch({ type: 'answered', record, ticket, value: says(read) } as SharedReadEvent));
  }

  const readSettings = (read: Promise<AppSettings> = readers.settings()) => {
    const answer = readStored(read, SETTINGS_UNREADABLE_TEXT);
    track('settings', answer, (settings) => settings);
    return answer;
  };

  // Only whether the answer came matters here: the screen that asked shows why not.
  const present = <T,>(read: Promise<T>) => readStored(read, '');

  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    readSettings,
    storedSettings() {
      const { settings } = state;
      if (settledRecord(settings) && settings.value?.ok) return Promise.resolve(settings.value);
      return readSettings();
    },
    settingsSaved(settings) {
      dispatch({ type: 'answered', record: 'settings', ticket: ++tickets, value: { ok: true, value: settings } });
    },
    readHotMasterSummary() {
      const read = readers.hotMasterSummary();
      track('hotMaster', present(read), (summary) => (summary.ok ? summary.value !== null : null));
      return read;
    },
    readStockSnapshots() {
      const read = readers.stockSnapshots();
      track('stock', present(read), (list) => (list.ok ? list.value.length > 0 : null));
      return read;
    },
    snapshotsDeleted() {
      dispatch({ type: 'answered', record: 'stock', ticket: ++tickets, value: false });
    },
  };
}
