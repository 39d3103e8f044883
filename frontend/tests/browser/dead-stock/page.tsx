// Test page of the weekly cockpit's dead-stock box: the very panel the screen
// mounts, built by Vite, with the bridge for the real back end's commands.
// The test sets the props the screen would hand over; the page stands in for
// the screen's export phase and error box.
import './benchSetup';
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../src/index.css';
import {
  getDeadStockEvents,
  getLatestWeeklyCockpit,
  getReceiptDataset,
  getReceiptDatasets,
  getStockSnapshot,
} from '../../../src/lib/commands';
import { errorText } from '../../../src/lib/errors';
import type { AppSettings, ReceiptDatasetSummary } from '../../../src/lib/types';
import {
  buildMarketCandidates,
  candidatesFromTable,
  DEFAULT_DEAD_STOCK_FILTERS,
  filterMarketCandidates,
  eventTableOf,
  loadDeadStockCandidates,
  toDeadStockCsvRows,
} from '../../../src/screens/weekly-cockpit/dead-stock-candidates';
import { DeadStockPanel } from '../../../src/screens/weekly-cockpit/dead-stock-panel';

interface PanelInput {
  runId: string | null;
  stockSnapshotId: string | null;
  datasets: ReceiptDatasetSummary[];
  settings: Pick<AppSettings, 'csvWithBom' | 'deadStockCandidateUploadUrl'>;
  busy: boolean;
  clearToken: number;
  // The screen's output folder; null stands for a cancelled folder dialog.
  folder: string | null;
}

let show: (input: PanelInput | null) => void = () => {};
const exports: { fallback: string; folder: string | null; error: string | null }[] = [];

function Screen() {
  const [input, setInput] = useState<PanelInput | null>(null);
  const [screenError, setScreenError] = useState<string | null>(null);
  show = setInput;
  if (!input) return null;
  const runExport = async (fallback: string, action: (folder: string) => Promise<void>) => {
    const entry = { fallback, folder: input.folder, error: null as string | null };
    exports.push(entry);
    if (input.folder === null) return;
    try {
      await action(input.folder);
    } catch (failure) {
      entry.error = errorText(failure, fallback);
      setScreenError(entry.error);
    }
  };
  const { folder: _folder, settings, ...props } = input;
  return (
    <main className="p-6">
      {screenError !== null && <p data-testid="screen-error">{screenError}</p>}
      <DeadStockPanel {...props} settingsInForce={async () => settings as AppSettings} runExport={runExport} />
    </main>
  );
}

createRoot(document.getElementById('root')!).render(<Screen />);

// The Part's own reading: every reusable dataset and the snapshot in full.
async function candidatesFromFullReads(stockSnapshotId: string) {
  const datasets = await getReceiptDatasets();
  return loadDeadStockCandidates({
    datasets,
    stockSnapshotId,
    readEvents: async (ids) => eventTableOf(await Promise.all(ids.map((id) => getReceiptDataset(id)))),
    readSnapshot: getStockSnapshot,
  });
}

// Commands under way, for the benchmark to know when the panel's reads end,
// and when each command was sent and answered.
let pending = 0;
let started = 0;
const commandLog: { command: string; sent: number; answered: number }[] = [];
const channel = window.webkit?.messageHandlers?.tavrel;
if (channel) {
  const post = channel.postMessage.bind(channel);
  channel.postMessage = async (message: unknown) => {
    pending += 1;
    started += 1;
    const entry = { command: String((message as { command?: unknown }).command), sent: performance.now(), answered: 0 };
    commandLog.push(entry);
    try {
      return await post(message);
    } finally {
      entry.answered = performance.now();
      pending -= 1;
    }
  };
}
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

// As the screen opens: the latest run and the dataset list at the same time,
// then the panel. Resolves, once the panel's reads have ended and the page
// has drawn what they gave, with the milliseconds since opening and the
// panel's text.
async function openLikeScreen(input: Pick<PanelInput, 'settings' | 'folder'>): Promise<{ ms: number; text: string; start: number }> {
  commandLog.length = 0;
  const start = performance.now();
  const [run, datasets] = await Promise.all([getLatestWeeklyCockpit(), getReceiptDatasets()]);
  const before = started;
  show({
    ...input,
    runId: run?.id ?? null,
    stockSnapshotId: run?.conditions.stockSnapshotId ?? null,
    datasets,
    busy: false,
    clearToken: 0,
  });
  while (started === before || pending > 0) await new Promise((resolve) => setTimeout(resolve, 5));
  await nextFrame();
  const text = document.querySelector('[data-testid="dead-stock-panel"]')?.textContent ?? '';
  return { ms: performance.now() - start, text, start };
}

const api = {
  commandLog,
  show: (input: PanelInput | null) => show(input),
  openLikeScreen,
  getStockSnapshot,
  getReceiptDataset,
  getDeadStockEvents,
  exports,
  getReceiptDatasets,
  candidatesFromFullReads,
  buildMarketCandidates,
  candidatesFromTable,
  filterMarketCandidates,
  DEFAULT_DEAD_STOCK_FILTERS,
  toDeadStockCsvRows,
};

declare global {
  interface Window {
    deadStockTest: typeof api;
  }
}
window.deadStockTest = api;

// The benchmark's measurements, one a page load ("?bench=blank|open|reduced|full"),
// handed to the benchmark's server.
async function readAndCompute(reader: 'reduced' | 'full', snapshotId: string) {
  const listed = await getReceiptDatasets();
  const ids = listed.filter((d) => d.reusableForPrediction).map((d) => d.id);
  const t0 = performance.now();
  if (reader === 'full') {
    const [snapshot, datasets] = await Promise.all([getStockSnapshot(snapshotId), Promise.all(ids.map((id) => getReceiptDataset(id)))]);
    const t1 = performance.now();
    const found = filterMarketCandidates(buildMarketCandidates(datasets, snapshot, new Date()), DEFAULT_DEAD_STOCK_FILTERS);
    const events = datasets.reduce((n, d) => n + d.inventoryEvents.length, 0);
    return { readMs: t1 - t0, computeMs: performance.now() - t1, events, items: snapshot.items.length, candidates: found.length };
  }
  const [snapshot, table] = await Promise.all([getStockSnapshot(snapshotId), getDeadStockEvents(ids)]);
  const t1 = performance.now();
  const found = filterMarketCandidates(candidatesFromTable(table, snapshot, new Date()), DEFAULT_DEAD_STOCK_FILTERS);
  const events = table.datasets.reduce((n, d) => n + d.eventIdentityKey.length, 0);
  return { readMs: t1 - t0, computeMs: performance.now() - t1, events, items: snapshot.items.length, candidates: found.length };
}

const bench = new URLSearchParams(location.search).get('bench');
if (bench) {
  (async () => {
    const memory = () => (performance as Performance & { memory?: { usedJSHeapSize: number } }).memory?.usedJSHeapSize ?? null;
    let result: Record<string, unknown>;
    try {
      if (bench === 'blank') {
        result = {};
      } else if (bench === 'open') {
        const opened = await openLikeScreen({ settings: { csvWithBom: false, deadStockCandidateUploadUrl: null }, folder: null });
        result = { ...opened, commandLog };
      } else {
        const run = await getLatestWeeklyCockpit();
        result = await readAndCompute(bench === 'full' ? 'full' : 'reduced', run?.conditions.stockSnapshotId ?? '');
      }
      result.heap = memory();
    } catch (failure) {
      result = { failure: errorText(failure, String(failure)) };
    }
    await fetch('/bench-result', { method: 'POST', body: JSON.stringify(result) });
  })();
}
