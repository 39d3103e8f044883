// The weekly cockpit's dead-stock box in Chromium, on a weekly run that the
// real back end made from generated claims: the candidates it counts are the
// ones computed from every reusable dataset and the run's snapshot read in
// full, the candidate CSV lands in the chosen folder with exactly their rows,
// the upload page gets the setting's address, a deleted snapshot shows its
// failure and no count, and an outdated computation never overwrites a newer one.
//
//   COMMAND_SERVER=… TAVREL_CLI=… TAVREL_DATAGEN=… node --test tests/browser/dead-stock.browser.test.mjs
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startHarness } from './deadStockHarness.mjs';
import { recordCommand, waitForCalls } from './generated-data.mjs';
import { makeWeeklyRun } from './weeklyRun.mjs';

const { COMMAND_SERVER, TAVREL_CLI, TAVREL_DATAGEN } = process.env;
const UPLOAD_URL = 'https://example.test/pharmacies/medicines#dead-stock-candidate-import';
const CSV_COLUMNS = [
  'medicine_code', 'medicine_name', 'standard', 'unit', 'last_used_on', 'days_since_last_used',
  'monthly_average_quantity', 'recent_3_month_quantity', 'predicted_next_use_on', 'days_overdue',
  'current_stock_quantity', 'stock_turnover_months', 'estimated_surplus_quantity', 'risk_level',
  'candidate_reason', 'source',
];
const countText = (n) =>
  `現在庫と使用実績から確認候補を${new Intl.NumberFormat('ja-JP').format(n)}件抽出しました。自動送信・自動出品はしません。`;

let work;
let harness;
let run;
let now;
let datasets;

before(async () => {
  assert.ok(COMMAND_SERVER && TAVREL_CLI && TAVREL_DATAGEN, 'COMMAND_SERVER, TAVREL_CLI and TAVREL_DATAGEN name the programs');
  work = mkdtempSync(join(tmpdir(), 'tavrel-dead-stock-'));
  const dataHome = join(work, 'xdg');
  run = makeWeeklyRun({ cli: TAVREL_CLI, datagen: TAVREL_DATAGEN, dataHome, work, profile: 'weekly-small', monthlyDatasets: true });
  // The page's clock stands three months after the run, with no claims since:
  // drugs left in stock have gone idle by then.
  now = new Date(`${run.conditions.predictionStartDate}T09:00:00`);
  now.setMonth(now.getMonth() + 3);
  harness = await startHarness({ server: COMMAND_SERVER, dataHome });
  datasets = await harness.command('get_receipt_datasets');
  assert.ok(datasets.length >= 3, 'a saved dataset a month');
});

after(async () => {
  await harness?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

async function openPage(setup) {
  return harness.openPage({
    setup: async (context) => {
      await context.clock.setFixedTime(now);
      await setup?.(context);
    },
  });
}

const panelInput = (changes = {}) => ({
  runId: run.id,
  stockSnapshotId: run.conditions.stockSnapshotId,
  datasets,
  settings: { csvWithBom: true, deadStockCandidateUploadUrl: UPLOAD_URL },
  busy: false,
  clearToken: 0,
  folder: null,
  ...changes,
});
const show = (page, input) => page.evaluate((i) => window.deadStockTest.show(i), input);
const panel = (page) => page.getByTestId('dead-stock-panel');

// The candidates as the Part computes them: every reusable dataset and the
// snapshot read in full.
async function expectedCandidates(page) {
  const candidates = await page.evaluate((id) => window.deadStockTest.candidatesFromFullReads(id), run.conditions.stockSnapshotId);
  const rows = await page.evaluate((c) => window.deadStockTest.toDeadStockCsvRows(c), candidates);
  return { candidates, rows };
}

// The CSV's records (RFC 4180 quoting), without the byte-order mark.
function csvRecords(text) {
  const records = [];
  let record = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        field += '"';
        i++;
      } else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') {
      record.push(field);
      field = '';
    } else if (c === '\n' || c === '\r') {
      if (c === '\r' && text[i + 1] === '\n') i++;
      record.push(field);
      records.push(record);
      record = [];
      field = '';
    } else field += c;
  }
  if (field !== '' || record.length > 0) records.push([...record, field]);
  return records;
}

test('counts the candidates of the run, writes them as CSV into the chosen folder and opens the upload page', async () => {
  let upload;
  const page = await openPage(async (context) => {
    upload = await recordCommand(context, harness.base, 'open_dead_stock_candidate_upload_page', {
      // The first opening works; a later one fails and says why.
      answer: (n) =>
        n === 1 ? { ok: true, value: UPLOAD_URL } : { ok: false, value: 'invalid args `url` for command `open_dead_stock_candidate_upload_page`' },
    });
  });
  const { candidates, rows } = await expectedCandidates(page);
  assert.ok(candidates.length > 0, 'the generated run has dead-stock candidates');
  const outputDir = join(work, 'exports');
  mkdirSync(outputDir);

  await show(page, panelInput({ folder: outputDir, busy: true }));
  await assert.doesNotReject(panel(page).getByText(countText(candidates.length), { exact: true }).waitFor());
  const createCsv = panel(page).getByRole('button', { name: '候補CSVを作成' });
  assert.equal(await createCsv.isDisabled(), true, 'no export while the screen is busy');
  assert.equal(await panel(page).getByRole('button', { name: 'Tavrelで取り込む' }).count(), 0);

  await show(page, panelInput({ folder: outputDir }));
  await createCsv.click();
  await panel(page).getByRole('button', { name: 'Tavrelで取り込む' }).waitFor();
  const written = readdirSync(outputDir);
  assert.equal(written.length, 1);
  assert.ok(await panel(page).getByText(written[0], { exact: true }).isVisible(), 'the CSV file name is shown');
  const text = readFileSync(join(outputDir, written[0]), 'utf8');
  assert.ok(text.startsWith('\uFEFF'), 'the setting asks for a byte-order mark');
  assert.deepEqual(csvRecords(text.slice(1)), [CSV_COLUMNS, ...rows.map((r) => Object.values(r))]);

  await panel(page).getByRole('button', { name: 'Tavrelで取り込む' }).click();
  await waitForCalls(upload, 1);
  assert.deepEqual(upload, [{ url: UPLOAD_URL }]);
  await panel(page).getByRole('button', { name: 'Tavrelで取り込む' }).click();
  await panel(page)
    .getByTestId('upload-page-error')
    .getByText('Tavrelのデッドストック候補CSV取り込み画面を開けませんでした。 URLをブラウザで開いてください。', { exact: true })
    .waitFor();

  // A new run, a deletion or a reset forgets the written CSV.
  await show(page, panelInput({ folder: outputDir, clearToken: 1 }));
  await panel(page).getByRole('button', { name: 'Tavrelで取り込む' }).waitFor({ state: 'detached' });
  assert.equal(await panel(page).getByText(written[0]).count(), 0);
  assert.deepEqual(await page.evaluate(() => window.deadStockTest.exports), [
    { fallback: 'カルドナ候補CSVを作成できませんでした。', folder: outputDir, error: null },
  ]);
});

test('the events the panel reads give the very candidates of the datasets read in full', async () => {
  const page = await openPage();
  const compared = await page.evaluate(
    async ({ snapshotId, clocks }) => {
      const t = window.deadStockTest;
      const ids = (await t.getReceiptDatasets()).filter((d) => d.reusableForPrediction).map((d) => d.id);
      const snapshot = await t.getStockSnapshot(snapshotId);
      const full = await Promise.all(ids.map((id) => t.getReceiptDataset(id)));
      const table = await t.getDeadStockEvents(ids);
      // With the run's snapshot, and with none (every candidate long idle).
      return [snapshot, null].flatMap((stock) =>
        clocks.map((clock) => ({
          stock: stock !== null,
          full: t.buildMarketCandidates(full, stock, new Date(clock)),
          read: t.candidatesFromTable(table, stock, new Date(clock)),
        })),
      );
    },
    { snapshotId: run.conditions.stockSnapshotId, clocks: [0, 1, 3, 9].map((months) => {
      const clock = new Date(`${run.conditions.predictionStartDate}T09:00:00`);
      clock.setMonth(clock.getMonth() + months);
      return clock.toISOString();
    }) },
  );
  assert.ok(compared.every(({ stock, full }) => !stock || full.length > 0), 'every clock finds candidates in stock');
  assert.ok(compared.some(({ stock, full }) => !stock && full.length > 0), 'long idle drugs are found without a snapshot');
  for (const { full, read } of compared) assert.deepEqual(read, full);
});

test('keeps only the newest computation when an older one finishes later', async () => {
  // The snapshot reads the test asks to hold wait until released.
  let holdNext = false;
  const held = [];
  const page = await openPage((context) =>
    context.route(`${harness.base}/__command/get_stock_snapshot`, async (route) => {
      if (holdNext) {
        holdNext = false;
        await new Promise((release) => held.push(release));
      }
      await route.continue();
    }),
  );
  const { candidates } = await expectedCandidates(page);
  const settle = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 200))));

  // A run whose snapshot is gone, its reads still under way, then the shown run.
  holdNext = true;
  await show(page, panelInput({ runId: 'weekly_cockpit_20240101000000000', stockSnapshotId: 'stock_snapshot_gone' }));
  await waitForCalls(held, 1);
  await show(page, panelInput());
  await panel(page).getByText(countText(candidates.length), { exact: true }).waitFor();
  const failedRead = page.waitForResponse((r) => r.url().endsWith('/__command/get_stock_snapshot'));
  held[0]();
  await failedRead;
  await settle();
  assert.equal(await panel(page).getByRole('alert').count(), 0, 'the outdated failure is dropped');
  assert.ok(await panel(page).getByText(countText(candidates.length), { exact: true }).isVisible());

  // The dataset list read again starts another computation; the run is then
  // deleted while it reads: the panel stays empty.
  holdNext = true;
  await show(page, panelInput({ datasets: [...datasets] }));
  await waitForCalls(held, 2);
  await show(page, panelInput({ runId: null, stockSnapshotId: null }));
  await panel(page).getByText(countText(0), { exact: true }).waitFor();
  const lateRead = page.waitForResponse((r) => r.url().endsWith('/__command/get_stock_snapshot'));
  held[1]();
  await lateRead;
  await settle();
  assert.ok(await panel(page).getByText(countText(0), { exact: true }).isVisible(), 'the outdated candidates are dropped');
});

test('shows the failure in the box, with no candidate, when the snapshot of the run was deleted', async () => {
  await harness.command('delete_stock_snapshot_command', { id: run.conditions.stockSnapshotId });
  const failure = await harness.command('get_stock_snapshot', { id: run.conditions.stockSnapshotId }).catch((e) => e.value);
  assert.ok(failure?.message, 'reading a deleted snapshot fails with a message');
  const page = await openPage();
  await show(page, panelInput({ folder: join(work, 'exports') }));
  const alert = panel(page).getByRole('alert');
  await alert.waitFor();
  assert.equal(await alert.textContent(), failure.message);
  // The failure is all the box says: a count of 0 would claim the stock was checked.
  assert.equal(await panel(page).getByTestId('dead-stock-count').count(), 0);
  assert.equal(await panel(page).getByRole('button', { name: '候補CSVを作成' }).isDisabled(), true);
});
