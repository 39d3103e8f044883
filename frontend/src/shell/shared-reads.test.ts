import { describe, expect, test } from 'vitest';
import { DEFAULT_SETTINGS } from '../lib/settings';
import type { StoredRead } from '../lib/stored-read';
import type { AppSettings, StockSnapshotSummary } from '../lib/types';
import {
  createSharedReadsStore,
  NO_READS,
  sharedReadsReducer,
  type SharedReadEvent,
  type SharedRecord,
  type SharedValues,
} from './shared-reads';
import { deferred } from './deferred';

const prepared: StoredRead<AppSettings> = { ok: true, value: { ...DEFAULT_SETTINGS, drugMasterPath: '/data/y.csv' } };
const unreadable: StoredRead<AppSettings> = { ok: false, message: '設定を解析できませんでした。' };
const ask = (record: SharedRecord, ticket: number): SharedReadEvent => ({ type: 'asked', record, ticket });
const answer = <K extends SharedRecord>(record: K, ticket: number, value: SharedValues[K]) =>
  ({ type: 'answered', record, ticket, value }) as SharedReadEvent;
// A fully prepared pharmacy as the shell reads it at start (tickets 1 to 3).
const opened = [
  ask('settings', 1), ask('hotMaster', 2), ask('stock', 3),
  answer('settings', 1, prepared), answer('hotMaster', 2, true), answer('stock', 3, true),
];

const after = (events: SharedReadEvent[]) => events.reduce(sharedReadsReducer, NO_READS);

describe('the badge counts only the newest answers, once all have come', () => {
  test.each([
    ['nothing before every record answered', [ask('settings', 1), ask('hotMaster', 2), ask('stock', 3), answer('settings', 1, prepared), answer('stock', 3, false)], null],
    ['a fully prepared pharmacy', opened, 0],
    ['nothing stored and no drug master', [ask('settings', 1), answer('settings', 1, { ok: true, value: DEFAULT_SETTINGS }), answer('hotMaster', 2, false), answer('stock', 3, false)], 3],
    ['settings that could not be read do not count the drug master', [answer('settings', 1, unreadable), answer('hotMaster', 2, false), answer('stock', 3, false)], 2],
    // The pre-import screen reads both again; its snapshot list answers first.
    ['a re-read under way keeps the count it had', [...opened, ask('hotMaster', 4), ask('stock', 5), answer('stock', 5, false)], 0],
    ['the count follows once the re-reads have answered', [...opened, ask('hotMaster', 4), ask('stock', 5), answer('stock', 5, false), answer('hotMaster', 4, true)], 1],
    ['an older read answering after a newer one is dropped', [...opened, ask('stock', 4), ask('stock', 5), answer('stock', 5, false), answer('stock', 4, true)], 1],
    ['an older read answering first is dropped; the newer is waited for', [...opened, ask('stock', 4), ask('stock', 5), answer('stock', 4, false)], 0],
    ['a repaired settings file read again counts the drug master', [answer('settings', 1, unreadable), answer('hotMaster', 2, true), answer('stock', 3, true), ask('settings', 4), answer('settings', 4, { ok: true, value: DEFAULT_SETTINGS })], 1],
    ['saved settings stand for a read asked before them', [...opened, ask('settings', 4), answer('settings', 5, { ok: true, value: DEFAULT_SETTINGS }), answer('settings', 4, prepared)], 1],
    ['a snapshot list read as unreadable is not counted', [...opened, ask('stock', 4), answer('stock', 4, null)], 0],
  ])('%s', (_label, events, missing) => {
    expect(after(events).missing).toBe(missing);
  });

  test('the settings follow the newest answer, and the same settings read again keep their record', () => {
    const first = after(opened);
    const again = sharedReadsReducer(first, answer('settings', 4, { ok: true, value: { ...prepared.value } as AppSettings }));
    expect(again.settings.value).toBe(first.settings.value);
    expect(after([...opened, answer('settings', 4, unreadable), answer('settings', 3, prepared)]).settings.value).toBe(unreadable);
  });
});

describe('the store', () => {
  test('an action works on the held settings, else on a fresh read, whose failure refuses it', async () => {
    const answers: Promise<AppSettings>[] = [
      Promise.reject({ code: 'PARSE_FAILED', message: '設定を解析できませんでした。' }),
      Promise.reject({ code: 'PARSE_FAILED', message: '設定を解析できませんでした。' }),
      Promise.resolve(prepared.value),
    ];
    let reads = 0;
    const store = createSharedReadsStore({
      settings: () => answers[reads++],
      hotMasterSummary: async () => null,
      stockSnapshots: async () => [],
    });
    await store.readSettings();
    expect(store.getState().settings.value).toEqual(unreadable);
    expect(await store.storedSettings()).toEqual(unreadable);
    expect(await store.storedSettings()).toEqual(prepared);
    expect(store.getState().settings.value).toEqual(prepared);
    expect(await store.storedSettings()).toEqual(prepared);
    expect(reads).toBe(3);
  });

  test('the badge waits for every read under way and takes the newest answers only', async () => {
    const lists = [deferred<StockSnapshotSummary[]>(), deferred<StockSnapshotSummary[]>(), deferred<StockSnapshotSummary[]>()];
    const snapshot = { stockSnapshotId: 's' } as StockSnapshotSummary;
    const summary = deferred<null>();
    let listReads = 0;
    const store = createSharedReadsStore({
      settings: async () => prepared.value,
      hotMasterSummary: () => summary.promise,
      stockSnapshots: () => lists[listReads++].promise,
    });
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    void store.readSettings();
    void store.readHotMasterSummary();
    const older = store.readStockSnapshots();
    const newer = store.readStockSnapshots();
    lists[1].resolve([]);
    await newer;
    await settle();
    expect(store.getState().missing).toBeNull();
    summary.resolve(null);
    await settle();
    expect(store.getState().missing).toBe(2);
    lists[0].resolve([snapshot]);
    await older;
    await settle();
    expect(store.getState().missing).toBe(2);
    lists[2].resolve([snapshot]);
    await store.readStockSnapshots();
    await settle();
    expect(store.getState().missing).toBe(1);
    store.snapshotsDeleted();
    expect(store.getState().missing).toBe(2);
    store.settingsSaved({ ...prepared.value, drugMasterPath: null });
    expect(store.getState().missing).toBe(3);
  });
});
