// Stored data that cannot be read is shown as unreadable, with the back end's
// message, never as nothing stored: the failures are real where the data
// folder can be made to fail (a file where a store's folder belongs, a damaged
// store file) and injected where it cannot.
//
//   COMMAND_SERVER=build/tavrelorrin-command-server node --test tests/browser/stored-reads.browser.test.mjs
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startHarness } from './harness.mjs';
import { generateData, importStockCsv, openRoute, recordCommand } from './generated-data.mjs';

let h;
let data;

before(async () => {
  h = await startHarness({ viewport: { width: 1240, height: 820 } });
  data = generateData();
});

after(async () => {
  await h?.close();
  data?.remove();
});

const UNREADABLE = '読み込めませんでした';
const errorBox = (page) => page.getByTestId('error-box');
const nav = (page) => page.getByRole('navigation', { name: '主要ナビゲーション' });

async function fresh() {
  h.resetData();
  await h.seedConsent();
}

// A plain file where the store's folder belongs: listing it fails.
function blockFolder(name) {
  const path = join(h.appDataDir, name);
  rmSync(path, { recursive: true, force: true });
  writeFileSync(path, 'not a folder');
  return () => rmSync(path, { force: true });
}

// The message the back end answers for a read, which the screen must show.
async function failureOf(command, args) {
  const failure = await h.command(command, args).then(
    () => null,
    (error) => error.value,
  );
  assert.ok(failure?.message, `${command} fails with a message`);
  return failure.message;
}

async function assertAbsent(scope, texts) {
  const body = await scope.innerText();
  for (const text of texts) assert.ok(!body.includes(text), `"${text}" is shown for data that could not be read`);
}

describe('the weekly cockpit', () => {
  test('lists that cannot be read are unreadable, not empty, and refuse a run; a re-read shows what is stored', async () => {
    await fresh();
    const unblock = [blockFolder('weekly_cockpit'), blockFolder('receipt_datasets'), blockFolder('stock_snapshots')];
    const messages = [
      await failureOf('get_latest_weekly_cockpit'),
      await failureOf('get_receipt_datasets'),
      await failureOf('get_stock_snapshots'),
    ];
    const page = await h.openApp();
    await page.getByTestId('run-unreadable').waitFor();
    for (const id of ['datasets', 'stock', 'last-run', 'quality', 'review']) {
      assert.equal(await page.getByTestId(`tile-${id}`).textContent(), UNREADABLE, id);
    }
    for (const message of new Set(messages)) await errorBox(page).getByText(message, { exact: true }).waitFor();
    await assertAbsent(page.locator('main'), ['未作成', '未取込', '未実行', '最初の週次更新を実行してください', '現在庫CSVを事前インポート']);
    assert.equal(await page.getByTestId('saved-data-use').textContent(), '保存済みデータを読み込めませんでした');
    await h.screenshot(page, 'cockpit-unreadable');

    // A run would leave out saved data it cannot see.
    h.host.queueOpen([data.ownClaims[0]]);
    await page.getByRole('button', { name: 'ファイルを選択' }).first().click();
    await page.getByTestId('receipt-file-count').getByText('1件選択中').waitFor();
    await page.getByRole('button', { name: '週次更新を実行' }).click();
    await errorBox(page)
      .getByText('保存済みデータまたは現在庫データを読み込めなかったため、週次更新を実行できません。再読み込みしてください。', { exact: true })
      .waitFor();

    for (const undo of unblock) undo();
    await page.getByRole('button', { name: '再読み込み' }).click();
    await page.getByTestId('first-run').waitFor();
    assert.equal(await page.getByTestId('tile-datasets').textContent(), '未作成');
    assert.equal(await page.getByTestId('run-unreadable').count(), 0);
    for (const message of new Set(messages)) assert.equal(await errorBox(page).getByText(message, { exact: true }).count(), 0);
  });

  test('a run file that cannot be read fails the run only; the lists that answered are shown', async () => {
    await fresh();
    // A folder where a run file belongs cannot be read as one.
    mkdirSync(join(h.appDataDir, 'weekly_cockpit', 'weekly_20261201_000000.json'), { recursive: true });
    const message = await failureOf('get_latest_weekly_cockpit');
    const page = await h.openApp();
    await page.getByTestId('run-unreadable').waitFor();
    await errorBox(page).getByText(message, { exact: true }).waitFor();
    assert.equal(await page.getByTestId('tile-last-run').textContent(), UNREADABLE);
    assert.equal(await page.getByTestId('tile-datasets').textContent(), '未作成', 'the lists that answered are shown');
    assert.equal(await page.getByTestId('first-run').count(), 0);
  });

  test('after a saved run, a dataset list that cannot be read is unreadable and the run is shown, not failed', async () => {
    await fresh();
    await importStockCsv(h, data.stock.codes.path, '2026-12-01');
    let reads = 0;
    const page = await h.openApp({
      // The opening read answers; every later one fails without words.
      setup: (context) =>
        context.route(`${h.base}/__command/get_receipt_datasets`, (route) =>
          ++reads === 1
            ? route.continue()
            : route.fulfill({
                status: 200,
                contentType: 'application/json',
                body: JSON.stringify({ ok: false, value: { code: 'OUTPUT_WRITE_FAILED', message: '' } }),
              }),
        ),
    });
    await page.getByTestId('first-run').waitFor();
    h.host.queueOpen([data.ownClaims[0]]);
    await page.getByRole('button', { name: 'ファイルを選択' }).first().click();
    await page.getByTestId('receipt-file-count').getByText('1件選択中').waitFor();
    await page.getByRole('button', { name: '週次更新を実行' }).click();
    await errorBox(page).getByText('保存済み加工データを読み込めませんでした。', { exact: true }).waitFor({ timeout: 60_000 });
    await page.getByRole('button', { name: '週次更新を実行' }).and(page.locator(':enabled')).waitFor();

    const saved = await h.command('get_latest_weekly_cockpit');
    assert.ok(saved, 'the run is saved');
    assert.equal(await errorBox(page).getByText('週次在庫を更新できませんでした。').count(), 0, 'the run is not said to have failed');
    assert.equal(await page.getByTestId('first-run').count(), 0);
    const lastRun = await page.getByTestId('tile-last-run').textContent();
    assert.ok(![UNREADABLE, '未実行', '読み込み中'].includes(lastRun), `the run is shown (${lastRun})`);
    assert.equal(await page.getByTestId('tile-datasets').textContent(), UNREADABLE);
    await page.getByTestId('dead-stock-count').getByText(`保存済み加工データを${UNREADABLE}。確認候補は抽出していません。`).waitFor();
  });

  test('a run whose stock snapshot cannot be read: the dead-stock box says only that, and counts nothing', async () => {
    await fresh();
    await importStockCsv(h, data.stock.codes.path, '2026-12-01');
    const page = await h.openApp();
    await page.getByTestId('first-run').waitFor();
    h.host.queueOpen([data.ownClaims[0]]);
    await page.getByRole('button', { name: 'ファイルを選択' }).first().click();
    await page.getByTestId('receipt-file-count').getByText('1件選択中').waitFor();
    await page.getByRole('button', { name: '週次更新を実行' }).click();
    const box = page.getByTestId('dead-stock-panel');
    await box.getByTestId('dead-stock-count').getByText(/^現在庫と使用実績から確認候補を[\d,]+件抽出しました。/).waitFor({ timeout: 60_000 });

    // A folder where the run's snapshot file belongs cannot be read as one.
    const { conditions } = await h.command('get_latest_weekly_cockpit');
    const snapshotFile = join(h.appDataDir, 'stock_snapshots', `${conditions.stockSnapshotId}.json`);
    rmSync(snapshotFile);
    mkdirSync(snapshotFile);
    const message = await failureOf('get_stock_snapshot', { id: conditions.stockSnapshotId });
    await page.getByRole('button', { name: '再読み込み' }).click();
    await box.getByRole('alert').getByText(message, { exact: true }).waitFor();
    assert.equal(await box.getByTestId('dead-stock-count').count(), 0, 'no count beside the failure');
    assert.equal(await box.getByText(/件抽出しました/).count(), 0);
    assert.equal(await box.getByRole('button', { name: '候補CSVを作成' }).isDisabled(), true);
    await box.scrollIntoViewIfNeeded();
    await h.screenshot(page, 'dead-stock-snapshot-unreadable');
  });
});

describe('the pre-import screen', () => {
  test('a damaged master and a snapshot folder that cannot be listed are unreadable, not "not imported"', async () => {
    await fresh();
    mkdirSync(join(h.appDataDir, 'hot_code_master'), { recursive: true });
    writeFileSync(join(h.appDataDir, 'hot_code_master', 'master.json'), '{"entries": [');
    const unblock = blockFolder('stock_snapshots');
    const hotMessage = await failureOf('get_hot_code_master_summary_command');
    const stockMessage = await failureOf('get_stock_snapshots');

    const page = await openRoute(h, '事前インポート');
    await page.getByTestId('hot-unreadable').waitFor();
    await errorBox(page).getByText(hotMessage, { exact: true }).waitFor();
    await errorBox(page).getByText(stockMessage, { exact: true }).waitFor();
    const items = page.getByTestId('todo-item');
    for (const n of [1, 2]) {
      assert.equal(await items.nth(n).getAttribute('data-unreadable'), 'true');
      assert.equal(await items.nth(n).getAttribute('data-ready'), 'false');
    }
    await page.getByTestId('snapshots-unreadable').waitFor();
    assert.equal(await page.getByTestId('hot-guidance').count(), 0);
    await assertAbsent(page.locator('main'), ['未インポート', '保存済み現在庫データはありません。']);
    // Only the drug master path is known to be missing.
    assert.equal(await nav(page).getByText(/^未完了\d+$/).textContent(), '未完了1');
    await h.screenshot(page, 'pre-import-unreadable');

    unblock();
    rmSync(join(h.appDataDir, 'hot_code_master'), { recursive: true, force: true });
    await page.getByRole('button', { name: '再読み込み' }).click();
    await page.getByTestId('hot-guidance').waitFor();
    await page.locator('main').getByText('保存済み現在庫データはありません。').waitFor();
    assert.equal(await errorBox(page).count(), 0);
    assert.equal(await page.locator('[data-testid="todo-item"][data-unreadable]').count(), 0);
    assert.equal(await nav(page).getByText(/^未完了\d+$/).textContent(), '未完了3');
  });
});

describe('the other screens', () => {
  test('the adopted-drug list, the history and the security status say they could not be read', async () => {
    await fresh();
    const unblock = blockFolder('receipt_datasets');
    mkdirSync(join(h.appDataDir, 'history.json'), { recursive: true });
    const datasetsMessage = await failureOf('get_receipt_datasets');
    const historyMessage = await failureOf('get_conversion_history');

    const convert = await openRoute(h, '採用薬リスト');
    await convert.getByTestId('datasets-unreadable').waitFor();
    await errorBox(convert).getByText(datasetsMessage, { exact: true }).waitFor();
    await assertAbsent(convert.locator('main'), ['保存済み加工データはありません。']);
    unblock();
    await convert.getByTestId('datasets-unreadable').getByRole('button', { name: '再読み込み' }).click();
    await convert.getByText('保存済み加工データはありません。').waitFor();
    assert.equal(await errorBox(convert).count(), 0);

    const history = await openRoute(h, '履歴');
    await history.getByTestId('history-unreadable').waitFor();
    await errorBox(history).getByText(historyMessage, { exact: true }).waitFor();
    await assertAbsent(history.locator('main'), ['まだ採用薬リスト作成履歴はありません。']);
    rmSync(join(h.appDataDir, 'history.json'), { recursive: true, force: true });
    await history.getByRole('button', { name: '再読み込み' }).click();
    await history.getByText('まだ採用薬リスト作成履歴はありません。').waitFor();

    // The status has no file to damage: its failure is injected.
    const security = await openRoute(h, 'セキュリティ', {
      setup: (context) =>
        recordCommand(context, h.base, 'get_app_security_status', {
          answer: () => ({ ok: false, value: { code: 'READ_FAILED', message: '' } }),
        }),
    });
    await errorBox(security).getByText('実行時ステータスを読み込めませんでした。', { exact: true }).waitFor();
    const status = security.getByRole('list', { name: '実行時ステータス' });
    assert.equal(await status.getByText(UNREADABLE, { exact: true }).count(), 4);
    await assertAbsent(status, ['安全', '確認が必要']);
  });

  test('settings that cannot be read are named above every screen, and the badge does not count the drug master', async () => {
    await fresh();
    writeFileSync(join(h.appDataDir, 'settings.json'), '{"csvWithBom": tru');
    const message = await failureOf('get_settings');
    const page = await h.openApp();
    const banner = page.getByTestId('settings-error');
    await banner.getByText(message, { exact: true }).waitFor();
    await banner.getByText('既定の設定で表示しています。設定を保存すると、保存済みの設定は置き換えられます。', { exact: true }).waitFor();
    await page.getByTestId('first-run').waitFor();
    // The master and the stock are known to be missing; the drug master may be set.
    await nav(page).getByText('未完了2', { exact: true }).waitFor();
    await nav(page).getByRole('button', { name: /事前インポート/ }).click();
    await page.getByTestId('todo-item').first().waitFor();
    await banner.waitFor();
  });

  test('a failed history clearing is shown and keeps the list', async () => {
    await fresh();
    // One entry, written by an adopted-drug export.
    const out = join(h.dataHome, 'exports');
    mkdirSync(out, { recursive: true });
    await h.command('anonymize_and_export_market_csv', {
      filePaths: [data.ownClaims[0]],
      sourceKind: 'auto',
      outputDir: out,
      includeQuantityStats: false,
      csvWithBom: true,
      drugMasterPath: null,
      savedDatasetIds: [],
    });
    const page = await openRoute(h, '履歴', {
      setup: (context) =>
        recordCommand(context, h.base, 'clear_conversion_history', {
          answer: () => ({ ok: false, value: { code: 'OUTPUT_WRITE_FAILED', message: '履歴を削除できませんでした。' } }),
        }),
    });
    const rows = page.getByRole('table').getByRole('row');
    await rows.nth(1).waitFor();
    h.host.queueConfirm(true);
    await page.getByRole('button', { name: '履歴を全削除' }).click();
    await errorBox(page).getByText('履歴を削除できませんでした。', { exact: true }).waitFor();
    assert.equal(await rows.count(), 2, 'the entry stays listed');
  });
});

describe('settings that cannot be read', () => {
  const settingsFile = () => join(h.appDataDir, 'settings.json');
  const DAMAGED = '{"csvWithBom": tru';
  const seeded = {
    decimalPlaces: 3,
    csvWithBom: false,
    drugMasterPath: '/data/masters/y_20261201.csv',
    drugMasterImportedAt: '2026-12-01T00:00:00.000Z',
    adoptedMedicineUploadUrl: 'http://localhost:3000/pharmacies/adopted_medicines#csv-import',
  };
  const questions = () => h.host.calls.filter((c) => c.operation === 'dialog:confirm').map((c) => c.args.message);
  const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 100))));

  test('a drug master chosen over them is refused with the read\'s message; the form\'s save asks first, no keeps the file, yes replaces it', async () => {
    await fresh();
    await h.seedSettings(seeded);
    writeFileSync(settingsFile(), DAMAGED);
    const message = await failureOf('get_settings');

    const page = await openRoute(h, '採用薬リスト');
    await page.getByTestId('settings-error').getByText(message, { exact: true }).waitFor();
    h.host.queueOpen(data.drugMasterZip);
    await page.getByRole('button', { name: '医薬品マスターを選択' }).click();
    await errorBox(page).getByText(message, { exact: true }).waitFor();
    assert.equal(readFileSync(settingsFile(), 'utf8'), DAMAGED, 'nothing is written over the stored settings');
    assert.equal(await page.getByTestId('drug-master').textContent(), '読み込めませんでした', 'unknown, not unset');
    await errorBox(page).scrollIntoViewIfNeeded();
    await h.screenshot(page, 'settings-unreadable-drug-master-refused');

    await nav(page).getByRole('button', { name: /事前インポート/ }).click();
    const decimals = page.getByRole('spinbutton', { name: '小数点桁数' });
    assert.equal(await decimals.inputValue(), '2', 'the form starts from the defaults');
    await decimals.fill('4');
    h.host.queueConfirm(false);
    await page.getByRole('button', { name: '設定を保存' }).click();
    await h.host.waitForCall('dialog:confirm');
    await settle(page);
    assert.deepEqual(questions(), [
      '保存済みの設定を読み込めなかったため、この画面の設定は既定値から始まっています。保存すると、保存済みの設定はすべてこの画面の設定で置き換えられます。保存しますか？',
    ]);
    assert.equal(readFileSync(settingsFile(), 'utf8'), DAMAGED);
    assert.equal(await page.getByRole('button', { name: '設定を保存' }).isDisabled(), false, 'the change stays to be saved');

    h.host.queueConfirm(true);
    await page.getByRole('button', { name: '設定を保存' }).click();
    await page.getByTestId('settings-error').waitFor({ state: 'detached' });
    const replaced = JSON.parse(readFileSync(settingsFile(), 'utf8'));
    assert.equal(replaced.decimalPlaces, 4);
    assert.equal(replaced.drugMasterPath, null, 'the form held the defaults beside the change');
    assert.equal(questions().length, 2);
  });

  test('再読み込み reads a repaired file again: the notice goes, the stored settings show, and a drug master chosen then keeps the rest', async () => {
    await fresh();
    const stored = await h.seedSettings(seeded);
    const good = readFileSync(settingsFile(), 'utf8');
    writeFileSync(settingsFile(), DAMAGED);
    const message = await failureOf('get_settings');

    const page = await openRoute(h, '採用薬リスト');
    const banner = page.getByTestId('settings-error');
    await banner.getByText(message, { exact: true }).waitFor();
    assert.equal(await page.getByTestId('drug-master').textContent(), '読み込めませんでした', 'unknown, not unset');
    await h.screenshot(page, 'settings-unreadable-notice');
    // Read again while still damaged: the notice stays.
    const reread = page.getByRole('button', { name: '設定を再読み込み' });
    const answered = page.waitForResponse((r) => r.url().endsWith('/__command/get_settings'));
    await reread.click();
    await answered;
    await settle(page);
    await banner.getByText(message, { exact: true }).waitFor();

    writeFileSync(settingsFile(), good);
    await reread.click();
    await banner.waitFor({ state: 'detached' });
    await page.getByTestId('drug-master').getByText('y_20261201.csv', { exact: true }).waitFor();

    h.host.queueOpen(data.drugMasterZip);
    await page.getByRole('button', { name: '医薬品マスターを選択' }).click();
    await page.getByTestId('drug-master').getByText(basename(data.drugMasterZip), { exact: true }).waitFor();
    assert.deepEqual(JSON.parse(readFileSync(settingsFile(), 'utf8')), { ...stored, drugMasterPath: data.drugMasterZip });

    await nav(page).getByRole('button', { name: /事前インポート/ }).click();
    assert.equal(await page.getByRole('spinbutton', { name: '小数点桁数' }).inputValue(), '3');
  });

  test('the cockpit\'s 再読み込み after a repair: the notice goes and the badge counts from the new answers', async () => {
    await fresh();
    writeFileSync(settingsFile(), DAMAGED);
    const unblock = blockFolder('stock_snapshots');
    const page = await h.openApp();
    await page.getByTestId('settings-error').waitFor();
    // Only the master is known to be missing: the settings and the stock could not be read.
    await nav(page).getByText('未完了1', { exact: true }).waitFor();

    rmSync(settingsFile());
    unblock();
    await page.getByRole('button', { name: '再読み込み', exact: true }).click();
    await page.getByTestId('settings-error').waitFor({ state: 'detached' });
    await nav(page).getByText('未完了3', { exact: true }).waitFor();
    assert.equal(await page.getByTestId('tile-stock').textContent(), '未取込');
  });
});
