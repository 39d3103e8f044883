// The weekly cockpit in Chromium against the real back end on the generator's
// weekly-small data: the run's checks, a run that keeps the screen usable,
// tabs and counts, decisions and bulk approval as stored in the run file, the
// CSV and the PDF in the chosen folder, reveal, and the two resets.
//
//   COMMAND_SERVER=build/tavrelorrin-command-server node --test tests/browser/weekly-cockpit.browser.test.mjs
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { assertKeyboardReachable, assertNoSeriousAxeViolations, patience, startHarness } from './harness.mjs';
import { assertOnlyMainScrolls, generateData, importStockCsv, recordCommand, waitForCalls } from './generated-data.mjs';

let h;
let data;
let outDir;
let claims;
let period;

const NO_CLAIMS = '月初から当日までの.cyoを追加してください。';
const NO_STOCK = '現在庫CSVが未インポートです。事前インポートで現在庫CSVを取り込んでください。';
const BAD_PERIOD = '発注対象期間を確認してください。';
const DELETE_QUESTION =
  '現在表示している週次結果と発注判断を削除します。保存済み加工データと現在庫CSVは残します。実行しますか？';
const RESET_QUESTION =
  '他店舗データを誤って取り込んだ場合の完全初期化です。保存済み加工データ、週次結果、予測答え合わせ、現在庫CSVを削除し、HMAC秘密鍵を再生成します。元の.cyoと書き出し済みCSV/PDFは削除しません。実行しますか？';

before(async () => {
  h = await startHarness({ viewport: { width: 1024, height: 720 } });
  await h.seedConsent();
  // Seed 3 has a drug that reaches "order now" in the second run.
  data = generateData({ profile: 'weekly-small', seed: 3 });
  outDir = mkdtempSync(join(tmpdir(), 'tavrel-cockpit-out-'));
  const { manifest } = data;
  await h.seedSettings({ drugMasterPath: data.at(manifest.drugMaster.csv) });
  await h.command('import_hot_code_master_command', { filePath: data.hotZip });
  // The pharmacy's own original files, and the first week after their last month.
  const own = manifest.claimsFiles.filter((f) => f.pharmacy === manifest.claimsFiles[0].pharmacy && !f.copyOf);
  claims = own.map((f) => data.at(f.path));
  const last = own.map((f) => String(f.month).replace('-', '')).sort().at(-1);
  const next = new Date(Date.UTC(Number(last.slice(0, 4)), Number(last.slice(4, 6)), 1));
  const iso = (days) => new Date(next.getTime() + days * 86_400_000).toISOString().slice(0, 10);
  period = { start: iso(0), end: iso(6), dayBefore: iso(-1) };
});

after(async () => {
  await h?.close();
  data?.remove();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

const importStock = () => importStockCsv(h, data.at(data.manifest.stock.csv), period.dayBefore);

// The cockpit (the first screen) once its lists are in, with the commands it
// sends recorded and those that would start the operating system's tools answered.
async function openCockpit({ setup } = {}) {
  const calls = {};
  const page = await h.openApp({
    setup: async (context) => {
      calls.reveal = await recordCommand(context, h.base, 'reveal_in_finder', {
        answer: (n) => (n === 1 ? { ok: true, value: null } : { ok: false, value: { code: 'FILE_NOT_FOUND', message: 'ファイルが見つかりません。' } }),
      });
      if (setup) await setup(context);
    },
  });
  const sent = [];
  page.on('request', (request) => {
    const name = request.url().split('/__command/')[1];
    if (name) sent.push({ name: decodeURIComponent(name), args: JSON.parse(request.postData() ?? 'null') });
  });
  await page.getByRole('heading', { name: '週次在庫コックピット' }).waitFor();
  await page.getByRole('button', { name: '再読み込み' }).and(page.locator(':enabled')).waitFor();
  const sentTo = (name) => sent.filter((s) => s.name === name).map((s) => s.args);
  return { page, calls, sentTo };
}

const runButton = (page) => page.getByRole('button', { name: /^(週次更新を実行|重複確認・予測中)$/ });
const errorBox = (page) => page.getByTestId('error-box');
const tile = (page, id) => page.getByTestId(`tile-${id}`);
const storedRun = (id) => JSON.parse(readFileSync(join(h.appDataDir, 'weekly_cockpit', `${id}.json`), 'utf8'));
// Decisions show before they are stored: the run file as soon as `holds` holds of it.
async function storedWhen(id, holds, { timeout = patience } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const run = storedRun(id);
    if (holds(run)) return run;
    if (Date.now() > deadline) throw new Error('the run file never showed the decision');
    await new Promise((r) => setTimeout(r, 50));
  }
}
const storedRow = (run, drugKey) => run.rows.find((r) => r.order.drugKey === drugKey);
const rowsOf = (page) => page.getByTestId('decision-row');
const count = (n) => n.toLocaleString('ja-JP');

const TILE_IDS = ['datasets', 'stock', 'last-run', 'quality', 'review'];

async function tileTexts(page) {
  return Promise.all(TILE_IDS.map((id) => tile(page, id).textContent()));
}

// The first tiles once they read `expected`: each tile shows its own read,
// which can answer after the screen's other changes.
async function assertFirstTiles(page, expected) {
  await page
    .waitForFunction(
      ([texts, ids]) => texts.every((text, i) => document.querySelector(`[data-testid="tile-${ids[i]}"]`)?.textContent === text),
      [expected, TILE_IDS],
      { timeout: patience },
    )
    .catch(() => {});
  assert.deepEqual((await tileTexts(page)).slice(0, expected.length), expected);
}

async function addClaims(page, paths) {
  h.host.queueOpen(paths);
  await page.getByRole('group', { name: '月初から当日までの累積.cyo' }).getByRole('button', { name: 'ファイルを選択' }).first().click();
  await page.getByTestId('receipt-file-count').getByText(`${paths.length}件選択中`).waitFor();
}

// The group's rows in run order: the first ones at once, the rest as the screen scrolls.
async function assertShowsRows(page, rows) {
  await rowsOf(page).first().waitFor();
  const names = await rowsOf(page).locator('h3').allTextContents();
  assert.ok(names.length >= Math.min(6, rows.length) && names.length <= rows.length, `${names.length} rows of ${rows.length}`);
  assert.deepEqual(names, rows.slice(0, names.length).map((r) => r.order.drugName || '名称未照合'));
}

// The row at the index, scrolling down until the screen has drawn it.
async function rowAt(page, index) {
  while ((await rowsOf(page).count()) <= index) {
    const shown = await rowsOf(page).count();
    await rowsOf(page).last().scrollIntoViewIfNeeded();
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="decision-row"]').length > n, shown);
  }
  return rowsOf(page).nth(index);
}

async function openSection(page, name) {
  const summary = page.locator('summary', { hasText: name });
  if ((await summary.locator('xpath=..').getAttribute('open')) === null) await summary.click();
}

describe('the weekly cockpit', () => {
  test('checks before a run, runs while staying usable, and shows the run', async () => {
    let release;
    const { page, sentTo } = await openCockpit({
      setup: async (context) => {
        release = await h.holdCommand(context, 'run_weekly_cockpit');
      },
    });
    // The tiles read 読み込み中 until the screen's first reads answer.
    await assertFirstTiles(page, ['未作成', '未取込', '未実行', '未確認', '対象なし']);
    await page.getByText('最初の週次更新を実行してください').waitFor();
    assert.equal(await page.getByRole('button', { name: '現在庫CSVを事前インポート' }).count(), 1);

    // Each check stops the run with its own message; nothing is sent.
    await runButton(page).click();
    await errorBox(page).getByText(NO_CLAIMS, { exact: true }).waitFor();
    await addClaims(page, claims);
    const dialog = h.host.calls.find((c) => c.operation === 'dialog:open').args;
    assert.deepEqual(dialog.filters, [{ name: '調剤レセプト', extensions: ['cyo'] }]);
    assert.equal(dialog.multiple, true);
    await runButton(page).click();
    await errorBox(page).getByText(NO_STOCK, { exact: true }).waitFor();

    // A reload keeps the message; the period check replaces it.
    await importStock();
    await page.getByRole('button', { name: '再読み込み' }).click();
    await tile(page, 'stock').getByText(period.dayBefore.replaceAll('-', '/')).waitFor();
    assert.equal(await page.getByRole('button', { name: '現在庫CSVを事前インポート' }).count(), 0);
    await errorBox(page).getByText(NO_STOCK, { exact: true }).waitFor();

    await openSection(page, '詳細条件');
    const field = (label) => page.getByLabel(label, { exact: true });
    assert.match(await field('開始日').inputValue(), /^\d{4}-\d{2}-\d{2}$/);
    assert.equal(await field('遅れ日数').inputValue(), '0');
    assert.equal(await field('高額確認基準').inputValue(), '10000');
    await field('開始日').fill(period.start);
    await field('終了日').fill(period.dayBefore);
    await runButton(page).click();
    await errorBox(page).getByText(BAD_PERIOD, { exact: true }).waitFor();
    await field('終了日').fill(period.end);
    await field('高額確認基準').fill('20000');
    assert.deepEqual(sentTo('run_weekly_cockpit'), []);

    // While the run is held: the button says so, the progress shows, and the
    // picker, the fields and the sections still answer.
    await runButton(page).click();
    await page.getByRole('button', { name: '重複確認・予測中' }).waitFor();
    assert.equal(await runButton(page).isDisabled(), true);
    assert.equal(await page.getByRole('progressbar').getAttribute('aria-valuenow'), '58');
    assert.equal(await errorBox(page).count(), 0, 'a run clears the error');
    assert.equal(await page.getByRole('button', { name: '再読み込み' }).isDisabled(), true);
    await field('前倒し日数').fill('3');
    assert.equal(await field('前倒し日数').inputValue(), '3');
    await openSection(page, 'データのリセット');
    assert.equal(await page.getByRole('button', { name: '完全初期化' }).isDisabled(), true);
    await page.getByRole('button', { name: `${claims[0].split('/').at(-1)}を削除` }).waitFor();
    release();

    const tabs = page.getByRole('tablist', { name: '週次在庫の分類' });
    await tabs.waitFor({ timeout: 60_000 });
    const [request] = sentTo('run_weekly_cockpit').map((args) => args.request);
    assert.deepEqual(Object.keys(request), ['prediction', 'stockSnapshotId', 'highCostOrderAmountThreshold']);
    assert.deepEqual(Object.keys(request.prediction), [
      'predictionStartDate', 'predictionEndDate', 'earlyWindowDays', 'lateWindowDays', 'historyMonths', 'filePaths',
      'savedDatasetIds', 'drugMasterPath', 'businessDayAdjustment', 'includeAcute', 'includePrn', 'includeTopicalOnly',
      'businessDays', 'safetyFactors', 'useApprovedCorrections', 'useVisitCycleLearning', 'useApprovedSeasonalCorrections',
    ]);
    assert.equal(request.prediction.predictionStartDate, period.start);
    assert.equal(request.prediction.predictionEndDate, period.end);
    assert.equal(request.prediction.earlyWindowDays, 0, 'sent as the field held it when the run started');
    assert.deepEqual(request.prediction.filePaths, claims);
    assert.deepEqual(request.prediction.savedDatasetIds, []);
    assert.equal(request.prediction.drugMasterPath, data.at(data.manifest.drugMaster.csv));
    assert.equal(request.stockSnapshotId, null);
    assert.equal(request.highCostOrderAmountThreshold, 20000);

    const run = await h.command('get_latest_weekly_cockpit');
    // The dataset list is read again once the run has answered.
    await tile(page, 'datasets').filter({ hasText: /^1回分$/ }).waitFor();
    await tile(page, 'last-run').filter({ hasText: /^\d{4}\/\d{2}\/\d{2} \d{1,2}:\d{2}$/ }).waitFor();
    const tiles = await tileTexts(page);
    assert.match(tiles[2], /^\d{4}\/\d{2}\/\d{2} \d{1,2}:\d{2}$/);
    assert.equal(tiles[3], { info: '確認済み', warning: '注意あり', blocking: '要修正' }[run.dataQuality.status]);
    const review = run.forecastReview;
    assert.equal(tiles[4], `不足 ${review.shortfallCount} / 適正 ${review.appropriateCount} / 過剰 ${review.excessCount}`);
    const quality = page.getByTestId('import-quality');
    await quality.getByText('今回の取込・データ品質').waitFor();
    assert.match(await quality.innerText(), new RegExp(`新規イベント\\s+${count(run.importSummary.newEventCount)}`));
    assert.equal(await page.getByTestId('saved-data-use').textContent(), '保存済みデータ 1回分を自動使用');
    assert.equal(await tabs.getByRole('tab', { name: /^今すぐ発注/ }).getAttribute('aria-selected'), 'true');
    for (const [group, n] of [['order_now', run.summary.orderNowCount], ['needs_review', run.summary.needsReviewCount], ['no_action', run.summary.noActionCount]]) {
      assert.equal(await page.getByTestId(`count-${group}`).textContent(), count(n));
    }
    assert.ok(run.rows.length > 0);
    await assertNoSeriousAxeViolations(page);
    await assertOnlyMainScrolls(page, 'cockpit after a run');
    await h.screenshot(page, 'weekly-cockpit-run');
  });

  test('tabs, a decision, a package choice and bulk approval land in the run file; CSV and PDF go to the chosen folder', async () => {
    const { page, calls, sentTo } = await openCockpit();
    const tabs = page.getByRole('tablist', { name: '週次在庫の分類' });
    await tabs.waitFor();
    // A second run, from the saved dataset alone: drugs met in the first run
    // are no longer first candidates, so some can be ordered at once.
    const firstRun = await h.command('get_latest_weekly_cockpit');
    await openSection(page, '詳細条件');
    await page.getByLabel('開始日', { exact: true }).fill(period.start);
    await page.getByLabel('終了日', { exact: true }).fill(period.end);
    await page.getByLabel('高額確認基準', { exact: true }).fill('1000000');
    await runButton(page).click();
    await page.getByRole('button', { name: '週次更新を実行' }).and(page.locator(':enabled')).waitFor({ timeout: 60_000 });
    const run = await h.command('get_latest_weekly_cockpit');
    assert.notEqual(run.id, firstRun.id);
    assert.deepEqual(sentTo('run_weekly_cockpit')[0].request.prediction.filePaths, []);
    assert.equal(await page.getByTestId(`count-order_now`).textContent(), count(run.summary.orderNowCount));
    const groupRows = (group) => run.rows.filter((r) => r.group === group);

    // The tabs: title, text and rows of each group.
    await tabs.getByRole('tab', { name: /^確認が必要/ }).click();
    await page.getByText('単位、包装、季節性、高額、初回候補などを薬剤ごとに確認します。').waitFor();
    await assertShowsRows(page, groupRows('needs_review'));
    // A row whose package has a sales package unit code shows its bar code.
    const coded = groupRows('needs_review').slice(0, 6).findIndex((r) => r.order.selectedPackage?.salesPackageUnitCode);
    assert.ok(coded >= 0);
    await rowsOf(page).nth(coded).getByRole('img', { name: 'GS1データバー限定型 SVG' }).waitFor();
    await tabs.getByRole('tab', { name: /^今回は対応不要/ }).click();
    await page.getByText('在庫十分または低信頼度のため、既定では発注しません。').waitFor();
    const noAction = groupRows('no_action');
    assert.equal(await rowsOf(page).count(), 0, 'no-action rows start folded away');
    await openSection(page, `対応不要の${count(noAction.length)}件を表示`);
    await assertShowsRows(page, noAction);
    assert.equal(await rowsOf(page).getByRole('button', { name: '発注する' }).count(), 0);

    // A package chosen on a no-action row keeps its status (skipped from the start).
    const choice = noAction.findIndex((r) => r.order.packageCandidates.length > 1);
    assert.ok(choice >= 0, 'the data holds a no-action row with two packages');
    const target = noAction[choice];
    const other = target.order.packageCandidates.find((c) => c.packageKey !== (target.decision.selectedPackageKey ?? target.order.selectedPackage?.packageKey));
    await (await rowAt(page, choice)).getByRole('combobox').click();
    await page.getByRole('option', { name: other.unitMatches ? other.label : `${other.label} / 単位要確認`, exact: true }).click();
    await waitForCalls(() => sentTo('update_weekly_cockpit_decisions'), 1);
    assert.deepEqual(sentTo('update_weekly_cockpit_decisions')[0].request, {
      runId: run.id,
      decisions: [{ drugKey: target.order.drugKey, status: 'skipped', selectedPackageKey: other.packageKey }],
    });
    let stored = storedRow(
      await storedWhen(run.id, (r) => storedRow(r, target.order.drugKey).decision.selectedPackageKey === other.packageKey),
      target.order.drugKey,
    );
    assert.equal(target.decision.status, 'skipped');
    assert.equal(stored.decision.status, 'skipped');
    assert.equal(stored.decision.selectedPackageKey, other.packageKey);
    assert.equal(stored.order.selectedPackage.packageKey, other.packageKey);

    // One approval on "needs review".
    await tabs.getByRole('tab', { name: /^確認が必要/ }).click();
    const review = groupRows('needs_review')[0];
    const first = rowsOf(page).first();
    await first.getByRole('button', { name: '発注する' }).click();
    await first.getByRole('button', { name: '発注に追加済み' }).waitFor();
    assert.equal(await first.getByRole('button', { name: '発注に追加済み' }).isDisabled(), true);
    // Shown at once, sent once the one before it is stored.
    await waitForCalls(() => sentTo('update_weekly_cockpit_decisions'), 2);
    assert.deepEqual(sentTo('update_weekly_cockpit_decisions')[1].request.decisions, [
      { drugKey: review.order.drugKey, status: 'approved', selectedPackageKey: review.decision.selectedPackageKey ?? review.order.selectedPackage?.packageKey ?? null },
    ]);
    stored = storedRow(await storedWhen(run.id, (r) => storedRow(r, review.order.drugKey).decision.status === 'approved'), review.order.drugKey);
    assert.equal(stored.decision.status, 'approved');

    // Bulk approval of every pending "order now" row.
    await tabs.getByRole('tab', { name: /^今すぐ発注/ }).click();
    const bulk = page.getByRole('button', { name: '高信頼度を一括承認' });
    const pending = groupRows('order_now').filter((r) => r.decision.status === 'pending');
    assert.ok(pending.length > 0, 'the data gives the second run a drug to order at once');
    await bulk.click();
    await page.waitForFunction(() => document.querySelector('[data-testid="decision-row"]')?.dataset.status === 'approved');
    assert.equal(await bulk.isDisabled(), true);
    await waitForCalls(() => sentTo('update_weekly_cockpit_decisions'), 3);
    assert.deepEqual(
      sentTo('update_weekly_cockpit_decisions')[2].request.decisions.map((d) => [d.drugKey, d.status]),
      pending.map((r) => [r.order.drugKey, 'approved']),
    );
    const afterBulk = await storedWhen(run.id, (r) => r.rows.filter((row) => row.group === 'order_now').every((row) => row.decision.status === 'approved'));
    const approved = afterBulk.rows.filter((r) => r.decision.status === 'approved').length;
    assert.equal(afterBulk.summary.approvedCount, approved);
    const exportBox = page.getByTestId('export-box');
    await exportBox.getByText(`承認済み ${count(approved)}件を出力`).waitFor();

    // A cancelled folder dialog ends the export silently; the chosen folder then serves both files.
    h.host.queueOpen(null);
    await exportBox.getByRole('button', { name: 'CSV' }).click();
    await waitForCalls(() => h.host.calls.filter((c) => c.operation === 'dialog:open'), 1);
    await page.waitForTimeout(200);
    assert.deepEqual(sentTo('export_weekly_cockpit_csv'), []);
    assert.equal(await errorBox(page).count(), 0);
    h.host.queueOpen(outDir);
    await exportBox.getByRole('button', { name: 'CSV' }).click();
    await exportBox.getByTestId('last-output').getByText(/\.csv$/).waitFor();
    const csvName = await exportBox.getByTestId('last-output').textContent();
    assert.ok(existsSync(join(outDir, csvName)));
    assert.equal(storedRun(run.id).outputCsvFileName, csvName);
    const [csvRequest] = sentTo('export_weekly_cockpit_csv').map((a) => a.request);
    assert.deepEqual(csvRequest, { runId: run.id, outputDir: outDir, csvWithBom: true, decimalPlaces: 2 });

    await exportBox.getByRole('button', { name: '発注PDF・バーコード' }).click();
    await exportBox.getByTestId('last-output').getByText(/\.pdf$/).waitFor({ timeout: 30_000 });
    const pdfName = await exportBox.getByTestId('last-output').textContent();
    assert.equal(readFileSync(join(outDir, pdfName)).subarray(0, 5).toString(), '%PDF-');
    assert.equal(storedRun(run.id).outputPdfFileName, pdfName);
    assert.equal(h.host.calls.filter((c) => c.operation === 'dialog:open').length, 2, 'the folder is asked for once');
    assert.deepEqual(readdirSync(outDir).sort(), [csvName, pdfName].sort());

    await exportBox.getByRole('button', { name: 'フォルダを開く' }).click();
    await waitForCalls(calls.reveal, 1);
    assert.deepEqual(calls.reveal, [{ path: join(outDir, pdfName) }]);
    // A failing reveal says why beside its button.
    await exportBox.getByRole('button', { name: 'フォルダを開く' }).click();
    await exportBox.getByTestId('reveal-error').getByText('ファイルが見つかりません。', { exact: true }).waitFor();

    await assertNoSeriousAxeViolations(page);
    await assertOnlyMainScrolls(page, 'cockpit with decisions');
    // With the rows folded away, so that Tab reaches the end of the screen.
    await tabs.getByRole('tab', { name: /^今回は対応不要/ }).click();
    await assertKeyboardReachable(page, [
      '再読み込み',
      'ファイルを選択',
      '週次更新を実行',
      '詳細条件',
      '今回は対応不要',
      '対応不要の',
      'CSV',
      '発注PDF・バーコード',
      'フォルダを開く',
      'データのリセット',
    ]);
    await h.screenshot(page, 'weekly-cockpit-decisions');
  });

  test('decisions show at once with their rows marked while stored; a refused one is marked on its row and the rest are still stored', async () => {
    // The first and the fourth decision are held; the second is refused as a full disk would refuse it.
    const failure = { code: 'OUTPUT_WRITE_FAILED', message: '週次在庫を保存できませんでした。' };
    const holds = [1, 4].map(() => {
      let release;
      const held = new Promise((r) => (release = r));
      return { held, release };
    });
    let answered = 0;
    const { page, sentTo } = await openCockpit({
      setup: (context) =>
        context.route(`${h.base}/__command/update_weekly_cockpit_decisions`, async (route) => {
          answered += 1;
          if (answered === 1) await holds[0].held;
          if (answered === 4) await holds[1].held;
          if (answered === 2) {
            return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: false, value: failure }) });
          }
          return route.continue();
        }),
    });
    const run = await h.command('get_latest_weekly_cockpit');
    const review = run.rows.filter((r) => r.group === 'needs_review');
    assert.ok(review.length >= 4 && review.slice(1, 4).every((r) => r.decision.status === 'pending'));
    await page.getByRole('tablist', { name: '週次在庫の分類' }).getByRole('tab', { name: /^確認が必要/ }).click();
    const [first, refused, last] = [rowsOf(page).nth(1), rowsOf(page).nth(2), rowsOf(page).nth(3)];
    const progress = page.getByRole('progressbar', { name: '処理の進捗' });
    await first.getByRole('button', { name: '発注する' }).click();
    await first.getByRole('button', { name: '発注に追加済み' }).waitFor();
    await refused.getByRole('button', { name: '今回は見送る' }).click();
    await last.getByRole('button', { name: '発注する' }).click();
    await last.getByRole('button', { name: '発注に追加済み' }).waitFor();
    // Each row says its decision is being stored, and the screen shows the saving progress.
    for (const row of [first, refused, last]) await row.getByTestId('decision-saving').getByText('保存中').waitFor();
    assert.equal(await refused.getAttribute('data-status'), 'skipped');
    assert.equal(await progress.getAttribute('aria-valuenow'), '82');
    assert.equal(sentTo('update_weekly_cockpit_decisions').length, 1, 'one request at a time');

    holds[0].release();
    await refused.getByRole('alert').getByText(failure.message).waitFor();
    // Shown on its row only: a box above the rows would move them under the pointer.
    assert.equal(await errorBox(page).getByText(failure.message).count(), 0);
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="decision-saving"]').length === 0);
    assert.equal(await progress.count(), 0);
    // The refused row is back to what is stored; the others stay as decided.
    assert.equal(await refused.getAttribute('data-status'), review[2].decision.status);
    assert.equal(await page.getByTestId('decision-refusal').count(), 1, 'only the refused row is marked');
    await refused.scrollIntoViewIfNeeded();
    await h.screenshot(page, 'weekly-cockpit-refused-decision');
    assert.equal(await first.getAttribute('data-status'), 'approved');
    assert.equal(await last.getAttribute('data-status'), 'approved');
    assert.deepEqual(
      sentTo('update_weekly_cockpit_decisions').map((a) => a.request.decisions.map((d) => [d.drugKey, d.status])),
      [[[review[1].order.drugKey, 'approved']], [[review[2].order.drugKey, 'skipped']], [[review[3].order.drugKey, 'approved']]],
    );
    let stored = storedRun(run.id);
    assert.equal(storedRow(stored, review[1].order.drugKey).decision.status, 'approved');
    assert.equal(storedRow(stored, review[2].order.drugKey).decision.status, review[2].decision.status);
    assert.equal(storedRow(stored, review[3].order.drugKey).decision.status, 'approved');

    // Acting on the refused row again takes its mark away; an export waits until it is stored.
    await refused.getByRole('button', { name: '今回は見送る' }).click();
    assert.equal(await refused.getByTestId('decision-refusal').count(), 0);
    await refused.getByTestId('decision-saving').waitFor();
    const folder = mkdtempSync(join(tmpdir(), 'tavrel-cockpit-queue-'));
    h.host.queueOpen(folder);
    await page.getByTestId('export-box').getByRole('button', { name: 'CSV' }).click();
    await page.waitForTimeout(200);
    assert.deepEqual(sentTo('export_weekly_cockpit_csv'), []);
    holds[1].release();
    await page.getByTestId('export-box').getByTestId('last-output').getByText(/\.csv$/).waitFor();
    stored = storedRun(run.id);
    assert.equal(storedRow(stored, review[2].order.drugKey).decision.status, 'skipped');
    assert.equal(await refused.getAttribute('data-status'), 'skipped');
    rmSync(folder, { recursive: true, force: true });
  });

  test('deleting runs and the full reset ask first and keep what they promise to keep', async () => {
    const { page, sentTo } = await openCockpit();
    const runs = readdirSync(join(h.appDataDir, 'weekly_cockpit')).filter((f) => f.endsWith('.json')).sort();
    assert.equal(runs.length, 2);
    const [older, newer] = runs.map((f) => storedRun(f.replace(/\.json$/, '')));
    await page.getByRole('tablist', { name: '週次在庫の分類' }).waitFor();
    await openSection(page, 'データのリセット');
    const confirms = () => h.host.calls.filter((c) => c.operation === 'dialog:confirm').map((c) => c.args.message);
    const deleteButton = page.getByRole('button', { name: '現在の週次結果を削除' });

    h.host.queueConfirm(false);
    await deleteButton.click();
    await waitForCalls(() => h.host.calls.filter((c) => c.operation === 'dialog:confirm'), 1);
    await page.waitForTimeout(200);
    assert.deepEqual(sentTo('delete_weekly_cockpit_run'), []);

    // The newer run goes; the screen opens afresh on the older one.
    h.host.queueConfirm(true);
    await deleteButton.click();
    await page.getByTestId('count-order_now').getByText(count(older.summary.orderNowCount), { exact: true }).waitFor();
    await page.waitForFunction(
      (n) => document.querySelector('[data-testid="count-needs_review"]')?.textContent === n,
      count(older.summary.needsReviewCount),
    );
    assert.deepEqual(sentTo('delete_weekly_cockpit_run'), [{ id: newer.id }]);
    assert.deepEqual(readdirSync(join(h.appDataDir, 'weekly_cockpit')).filter((f) => f.endsWith('.json')), [`${older.id}.json`]);

    h.host.queueConfirm(true);
    await deleteButton.click();
    await page.getByText('最初の週次更新を実行してください').waitFor();
    assert.deepEqual(confirms(), [DELETE_QUESTION, DELETE_QUESTION, DELETE_QUESTION]);
    assert.deepEqual(readdirSync(join(h.appDataDir, 'weekly_cockpit')).filter((f) => f.endsWith('.json')), []);
    // Saved claims data and stock stay.
    const datasets = await h.command('get_receipt_datasets');
    assert.ok(datasets.length > 0);
    await assertFirstTiles(page, [`${count(datasets.length)}回分`, period.dayBefore.replaceAll('-', '/'), '未実行']);
    assert.equal(await deleteButton.isDisabled(), true);

    // The full reset also empties the shared claims-file list.
    await addClaims(page, claims.slice(0, 2));
    h.host.queueConfirm(false);
    await page.getByRole('button', { name: '完全初期化' }).click();
    await waitForCalls(() => h.host.calls.filter((c) => c.operation === 'dialog:confirm'), 4);
    await page.waitForTimeout(200);
    assert.deepEqual(sentTo('reset_inventory_prediction_data'), []);
    h.host.queueConfirm(true);
    await page.getByRole('button', { name: '完全初期化' }).click();
    await page.getByTestId('receipt-file-count').getByText('未選択').waitFor();
    assert.deepEqual(confirms().slice(3), [RESET_QUESTION, RESET_QUESTION]);
    assert.deepEqual(sentTo('reset_inventory_prediction_data'), [{ regenerateKey: true }]);
    await assertFirstTiles(page, ['未作成', '未取込', '未実行']);
    await page.getByText('最初の週次更新を実行してください').waitFor();
    assert.deepEqual(await h.command('get_receipt_datasets'), []);
    assert.deepEqual(await h.command('get_stock_snapshots'), []);
    assert.equal(await errorBox(page).count(), 0);
    await assertNoSeriousAxeViolations(page);
  });
});
