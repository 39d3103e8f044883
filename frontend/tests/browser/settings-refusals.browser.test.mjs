// While the stored settings cannot be read, no action that uses them runs on
// the defaults in their place: the weekly run, the order CSV, the dead-stock
// CSV and the adopted-drug export are refused where the pharmacist acted,
// nothing is stored or written, and the screens say the drug master is
// unknown, not unset. Once the file is put right, each action works.
//
//   COMMAND_SERVER=… TAVREL_CLI=… TAVREL_DATAGEN=… node --test tests/browser/settings-refusals.browser.test.mjs
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { patience } from './harness.mjs';
import { filesIn, startCockpitWithApprovals } from './weeklyRun.mjs';

const REFUSED =
  '保存済みの設定を読み込めないため、何も実行していません。「設定を再読み込み」で読み込み直すか、事前インポートの「設定を保存」で設定を保存してから、もう一度操作してください。';
const DAMAGED = '{"csvWithBom": tru';

let h;
let work;
let run;
let clock;
let close;

before(async () => {
  ({ h, work, run, clock, close } = await startCockpitWithApprovals('tavrel-settings-refusals-'));
});

after(async () => {
  await close?.();
});

const errorBox = (page) => page.getByTestId('error-box');
const nav = (page) => page.getByRole('navigation', { name: '主要ナビゲーション' });
const settingsFile = () => join(h.appDataDir, 'settings.json');
const listed = (folder) => (existsSync(folder) ? readdirSync(folder).sort() : []);
// What an action that ran would have left: runs, datasets, the history, exported files.
const stored = (out) => ({
  runs: listed(join(h.appDataDir, 'weekly_cockpit')),
  datasets: listed(join(h.appDataDir, 'receipt_datasets')),
  history: existsSync(join(h.appDataDir, 'history.json')) ? readFileSync(join(h.appDataDir, 'history.json'), 'utf8') : null,
  exported: listed(out),
});

test('each action that uses the settings is refused while they cannot be read, and works once they are put right', async () => {
  const good = readFileSync(settingsFile(), 'utf8');
  // One claims file of the run's pharmacy, for the adopted-drug export.
  const manifest = JSON.parse(readFileSync(join(work, 'data', 'manifest.json'), 'utf8'));
  const claims = join(work, 'data', manifest.claimsFiles.find((f) => !f.copyOf && f.pharmacy === manifest.claimsFiles[0].pharmacy).path);
  writeFileSync(settingsFile(), DAMAGED);
  const out = mkdtempSync(join(work, 'out-'));
  const sent = [];
  const page = await h.openApp({ setup: (context) => context.clock.setFixedTime(clock) });
  page.on('request', (request) => {
    const name = request.url().split('/__command/')[1];
    if (name) sent.push({ name: decodeURIComponent(name), args: JSON.parse(request.postData() ?? 'null') });
  });
  await page.getByTestId('settings-error').waitFor();
  await page.getByRole('tablist', { name: '週次在庫の分類' }).waitFor();
  const deadStock = page.getByRole('button', { name: '候補CSVを作成' });
  await deadStock.and(page.locator(':enabled')).waitFor();
  const before = stored(out);

  // The cockpit: the run, the order CSV, the dead-stock CSV.
  const actions = [
    page.getByRole('button', { name: '週次更新を実行' }),
    page.getByTestId('export-box').getByRole('button', { name: 'CSV' }),
    deadStock,
  ];
  for (const action of actions) {
    // Each reads the settings again before it refuses.
    const reread = page.waitForResponse((r) => r.url().endsWith('/__command/get_settings'));
    await action.click();
    await reread;
    await errorBox(page).getByText(REFUSED, { exact: true }).waitFor();
  }
  await h.screenshot(page, 'settings-refused-cockpit');

  // The adopted-drug list: the drug master is unknown, and the export is refused.
  await nav(page).getByRole('button', { name: '採用薬リスト' }).click();
  assert.equal(await page.getByTestId('drug-master').textContent(), '読み込めませんでした');
  await page.getByTestId('drug-master-unreadable').waitFor();
  assert.equal(await page.getByText('医薬品マスターが未設定です').count(), 0);
  h.host.queueOpen([claims]);
  await page.getByRole('button', { name: 'ファイルを選択' }).first().click();
  await page.getByTestId('validation-state').getByText('処理可能', { exact: true }).waitFor();
  await page.getByRole('button', { name: '採用薬CSVを書き出す' }).click();
  await errorBox(page).getByText(REFUSED, { exact: true }).waitFor();
  await page.getByTestId('drug-master-unreadable').scrollIntoViewIfNeeded();
  await h.screenshot(page, 'settings-refused-adopted-list');

  // The pre-import to-do: unknown, not unset.
  await nav(page).getByRole('button', { name: /事前インポート/ }).click();
  const todo = page.getByTestId('todo-item').first();
  await todo.getByText('読み込めませんでした', { exact: true }).waitFor();
  assert.equal(await todo.getAttribute('data-unreadable'), 'true');
  assert.equal(await todo.getByText('未設定', { exact: true }).count(), 0);
  assert.equal(await page.getByRole('textbox', { name: '選択中のマスター' }).inputValue(), '読み込めませんでした');
  await h.screenshot(page, 'settings-refused-pre-import');

  const refusedCommands = ['run_weekly_cockpit', 'export_weekly_cockpit_csv', 'export_dead_stock_candidates_csv', 'anonymize_and_export_market_csv'];
  assert.deepEqual(sent.filter((s) => refusedCommands.includes(s.name)), [], 'nothing was sent');
  assert.equal(h.host.calls.filter((c) => c.operation === 'dialog:open' && c.args?.directory).length, 0, 'no folder was asked for');
  assert.deepEqual(stored(out), before, 'nothing stored or written');
  assert.equal((await h.command('get_latest_weekly_cockpit')).id, run.id, 'the latest run is unchanged');
  assert.equal(readFileSync(settingsFile(), 'utf8'), DAMAGED);

  // Put right, without a re-read first: each action reads the settings again and works.
  writeFileSync(settingsFile(), good);
  await nav(page).getByRole('button', { name: '採用薬リスト' }).click();
  await page.getByTestId('validation-state').getByText('処理可能', { exact: true }).waitFor();
  h.host.queueOpen(out);
  await page.getByRole('button', { name: '採用薬CSVを書き出す' }).click();
  const [adopted] = await filesIn(out, 1);
  await page.getByTestId('settings-error').waitFor({ state: 'detached' });
  // The stored drug master was used: the drugs have names.
  const master = JSON.parse(good).drugMasterPath;
  assert.equal(sent.find((s) => s.name === 'anonymize_and_export_market_csv').args.drugMasterPath, master);
  const rows = readFileSync(join(out, adopted), 'utf8').replace(/^\uFEFF/, '').trim().split(/\r?\n/).slice(1);
  assert.ok(rows.some((row) => !row.startsWith(',')), 'drugs are named');

  await nav(page).getByRole('button', { name: '週次在庫', exact: true }).click();
  await deadStock.and(page.locator(':enabled')).waitFor();
  h.host.queueOpen(out);
  await page.getByTestId('export-box').getByRole('button', { name: 'CSV' }).click();
  await filesIn(out, 2);
  await deadStock.and(page.locator(':enabled')).click();
  await filesIn(out, 3);
  const ran = page.waitForResponse((r) => r.url().endsWith('/__command/run_weekly_cockpit'), { timeout: patience });
  await page.getByRole('button', { name: '週次更新を実行' }).click();
  assert.equal((await (await ran).json()).ok, true);
  const latest = await h.command('get_latest_weekly_cockpit');
  assert.notEqual(latest.id, run.id, 'the run is stored');
  assert.equal(sent.find((s) => s.name === 'run_weekly_cockpit').args.request.prediction.drugMasterPath, master);
  assert.equal(await errorBox(page).count(), 0);
});
