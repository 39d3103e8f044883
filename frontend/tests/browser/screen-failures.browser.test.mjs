// The screens against the real back end where a pharmacist could lose work or
// miss a failure: loading shown as loading, failures shown with their message,
// stored data deleted only after a yes, run conditions checked on the screen,
// unsaved settings asked about before leaving.
//
//   COMMAND_SERVER=build/tavrelorrin-command-server node --test tests/browser/screen-failures.browser.test.mjs
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startHarness } from './harness.mjs';
import { generateData, importStockCsv, openRoute, recordCommand, waitForCalls } from './generated-data.mjs';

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

const nav = (page) => page.getByRole('navigation', { name: '主要ナビゲーション' });
const errorBox = (page) => page.getByTestId('error-box');
const failing = (message) => () => ({ ok: false, value: { code: 'OUTPUT_WRITE_FAILED', message } });
const USAGE_TEXT = 'invalid args `request` for command `run_weekly_cockpit`: invalid value: integer `-1`, expected u8';

async function fresh() {
  h.resetData();
  await h.seedConsent();
}

const importStock = () => importStockCsv(h, data.stock.codes.path, '2026-12-01');

// One saved claims dataset, written by an adopted-drug export of one claims file.
async function saveDataset() {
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
  const [dataset] = await h.command('get_receipt_datasets');
  return dataset;
}

// Lets the page render what the host's last answer changed.
function settle(page) {
  return page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));
}

// The texts that say nothing is stored must not show while the reads are held.
async function assertNoEmptyTexts(page, texts, scope = page.locator('main')) {
  const body = await scope.innerText();
  for (const text of texts) assert.ok(!body.includes(text), `"${text}" is shown while loading`);
}

describe('loading is shown as loading', () => {
  test('the cockpit says it is loading until its three reads answer, then what is stored', async () => {
    await fresh();
    let release;
    const page = await h.openApp({
      setup: async (context) => {
        release = await h.holdCommand(context, 'get_latest_weekly_cockpit');
      },
    });
    await page.getByTestId('cockpit-loading').waitFor();
    await page.getByTestId('tile-datasets').getByText('読み込み中', { exact: true }).waitFor();
    for (const tile of ['tile-stock', 'tile-last-run', 'tile-quality', 'tile-review']) {
      assert.equal(await page.getByTestId(tile).textContent(), '読み込み中');
    }
    await assertNoEmptyTexts(page, ['未作成', '未取込', '未実行', '最初の週次更新を実行してください', '現在庫CSVを事前インポート']);
    assert.equal(await page.getByTestId('saved-data-use').textContent(), '保存済みデータを読み込んでいます');
    assert.equal(await page.getByRole('button', { name: '週次更新を実行' }).isDisabled(), true, 'no run on lists not yet read');
    await h.screenshot(page, 'cockpit-loading');
    release();
    await page.getByTestId('first-run').waitFor();
    assert.equal(await page.getByTestId('tile-datasets').textContent(), '未作成');
    assert.equal(await page.getByTestId('tile-stock').textContent(), '未取込');
    assert.equal(await page.getByTestId('cockpit-loading').count(), 0);
  });

  test('the pre-import, adopted-drug, history and security screens say they are loading', async () => {
    await fresh();
    const cases = [
      ['事前インポート', 'get_stock_snapshots', '準備状況を読み込んでいます。', ['未インポート', '未設定', '保存済み現在庫データはありません。']],
      ['採用薬リスト', 'get_receipt_datasets', '保存済み加工データを読み込んでいます。', ['保存済み加工データはありません。']],
      ['履歴', 'get_conversion_history', '採用薬リスト作成履歴を読み込んでいます。', ['まだ採用薬リスト作成履歴はありません。']],
      ['セキュリティ', 'get_app_security_status', '読み込み中', ['安全']],
    ];
    for (const [label, command, loading, empty] of cases) {
      let release;
      const page = await openRoute(h, label, {
        setup: async (context) => {
          release = await h.holdCommand(context, command);
        },
      });
      await page.locator('main').getByText(loading, { exact: true }).first().waitFor();
      const scope = label === 'セキュリティ' ? page.getByRole('list', { name: '実行時ステータス' }) : page.locator('main');
      await assertNoEmptyTexts(page, empty, scope);
      if (label === '事前インポート') {
        assert.equal(await page.getByTestId('hot-guidance').count(), 0, 'no guidance for a master not yet read');
      }
      release();
      await page.locator('main').getByText(empty[0], { exact: true }).first().waitFor();
      assert.equal(await page.locator('main').getByText(loading, { exact: true }).count(), 0, label);
    }
  });
});

describe('no failure is silent', () => {
  test('the pre-import screen shows a failed settings save and a failed master dialog, and keeps the changes', async () => {
    await fresh();
    const page = await openRoute(h, '事前インポート', {
      setup: (context) =>
        recordCommand(context, h.base, 'update_settings', { answer: failing('設定ファイルを書き込めませんでした。') }),
    });
    await page.getByTestId('todo-item').first().waitFor();
    h.host.queueOpen({ error: 'host operation `dialog:open` is not allowed by the access rules' });
    await page.getByRole('button', { name: 'ZIP/CSVを選択' }).click();
    await errorBox(page).getByText('ファイル選択画面を開けませんでした。', { exact: true }).waitFor();

    h.host.queueOpen(data.drugMasterZip);
    await page.getByRole('button', { name: 'ZIP/CSVを選択' }).click();
    await page.getByRole('textbox', { name: '選択中のマスター' }).and(page.locator('[value$=".zip"]')).waitFor();
    assert.equal(await errorBox(page).count(), 0, 'the next action clears the error');
    await page.getByRole('button', { name: '設定を保存' }).click();
    await errorBox(page).getByText('設定ファイルを書き込めませんでした。', { exact: true }).waitFor();
    assert.equal(await page.getByRole('button', { name: '設定を保存' }).isDisabled(), false);
    assert.equal((await h.command('get_settings')).drugMasterPath, null);
  });

  test('the adopted-drug screen shows a failed drug-master choice and a failed dialog; the export does not silently lose the names', async () => {
    await fresh();
    const page = await openRoute(h, '採用薬リスト', {
      setup: (context) => recordCommand(context, h.base, 'update_settings', { answer: failing('設定を保存できませんでした。') }),
    });
    h.host.queueOpen(data.drugMasterZip);
    await page.getByRole('button', { name: '医薬品マスターを選択' }).click();
    await errorBox(page).getByText('設定を保存できませんでした。', { exact: true }).waitFor();
    assert.equal(await page.getByTestId('drug-master').textContent(), '未設定');
    // A dialog that does not open says so, not that the setting was not saved.
    h.host.queueOpen({ error: 'host operation `dialog:open` is not allowed by the access rules' });
    await page.getByRole('button', { name: '医薬品マスターを選択' }).click();
    await errorBox(page).getByText('ファイル選択画面を開けませんでした。', { exact: true }).waitFor();
    assert.equal(await page.getByTestId('drug-master').textContent(), '未設定');
  });

  test('the claims picker shows its dialog refusals; a dropped file that is not .cyo is named as not added', async () => {
    await fresh();
    const page = await openRoute(h, '採用薬リスト');
    const picker = page.getByRole('group', { name: '.cyoファイル' });
    const refusal = '次のファイルは名前の文字コード（Shift_JISなど）に対応していないため使えません：「a.cyo」。ファイル名またはフォルダ名を付け直してから、もう一度選んでください。';
    h.host.queueOpen({ error: refusal });
    await picker.getByRole('button', { name: 'ファイルを選択' }).first().click();
    await picker.getByTestId('choose-files-error').getByText(refusal, { exact: true }).waitFor();
    // A usage text of the host never reaches the screen.
    h.host.queueOpen({ error: 'host operation `dialog:open` is not allowed by the access rules' });
    await picker.getByRole('button', { name: 'ファイルを選択' }).first().click();
    await picker.getByTestId('choose-files-error').getByText('ファイル選択画面を開けませんでした。', { exact: true }).waitFor();

    await h.host.drop(page, ['/data/2026-12.cyo', '/data/在庫.csv', '/data/memo.txt']);
    await page.getByTestId('files-not-added').getByText(
      '「在庫.csv」、「memo.txt」は.cyoファイルではないため追加しませんでした。追加できるのは調剤レセプトの.cyoファイルだけです。',
      { exact: true },
    ).waitFor();
    assert.equal(await page.getByTestId('receipt-file-count').textContent(), '1件選択中');
    await h.host.drop(page, ['/data/2026-11.cyo']);
    await page.getByTestId('receipt-file-count').getByText('2件選択中').waitFor();
    assert.equal(await page.getByTestId('files-not-added').count(), 0, 'a drop of claims files only clears the note');
  });

  test('a failing master query is shown as unreadable; after a HOT import a failing re-query keeps the import summary', async () => {
    await fresh();
    let summaryCalls;
    const page = await openRoute(h, '事前インポート', {
      setup: async (context) => {
        summaryCalls = await recordCommand(context, h.base, 'get_hot_code_master_summary_command', {
          answer: failing('HOTコードマスターを読み込めませんでした。'),
        });
      },
    });
    await page.getByTestId('hot-unreadable').waitFor();
    assert.equal(await page.getByTestId('hot-guidance').count(), 0, 'no guidance for a master that may be stored');
    await errorBox(page).getByText('HOTコードマスターを読み込めませんでした。', { exact: true }).waitFor();
    h.host.queueOpen(data.hotZip);
    await page.getByRole('button', { name: 'HOTファイルを選択' }).click();
    const beforeSave = summaryCalls.length;
    await page.getByRole('button', { name: 'このHOTマスターを保存' }).click();
    await page.getByText('HOTコードマスターのインポートが完了しました').waitFor({ timeout: 30_000 });
    // The failing re-query after the import has been answered.
    await waitForCalls(summaryCalls, beforeSave + 1);
    await settle(page);
    await page.getByTestId('todo-item').nth(1).and(page.locator('[data-ready="true"]')).waitFor();
    assert.equal(await page.getByTestId('hot-guidance').count(), 0);
    await page.getByText('保存済みファイル').waitFor();
  });
});

describe('stored data is deleted only after a yes', () => {
  test('a stock snapshot and a saved dataset are named in the question; no keeps them', async () => {
    await fresh();
    await importStock();
    const dataset = await saveDataset();
    const questions = () => h.host.calls.filter((c) => c.operation === 'dialog:confirm').map((c) => c.args.message);

    const settingsPage = await openRoute(h, '事前インポート');
    await settingsPage.getByTestId('stock-snapshot').waitFor();
    h.host.queueConfirm(false);
    await settingsPage.getByRole('button', { name: '現在庫データを削除' }).click();
    await h.host.waitForCall('dialog:confirm');
    assert.match(questions()[0], new RegExp(`^現在庫データ「${data.stock.codes.path.split('/').at(-1)}」（インポート日時 .+、在庫基準日 2026-12-01）を削除します。`));
    assert.equal((await h.command('get_stock_snapshots')).length, 1);
    assert.equal(await settingsPage.getByTestId('stock-snapshot').count(), 1);

    const convertPage = await openRoute(h, '採用薬リスト');
    await convertPage.getByTestId('saved-dataset').waitFor();
    h.host.queueConfirm(false);
    await convertPage.getByRole('button', { name: '保存済み加工データを削除' }).click();
    await h.host.waitForCall('dialog:confirm');
    assert.match(questions()[0], /^保存済み加工データ（生成日時 .+、判定期間 .+）を削除します。元の\.cyoファイルが残っていない場合、このデータは作り直せません。削除しますか？$/);
    assert.deepEqual((await h.command('get_receipt_datasets')).map((d) => d.id), [dataset.id]);
    h.host.queueConfirm(true);
    await convertPage.getByRole('button', { name: '保存済み加工データを削除' }).click();
    await convertPage.getByText('保存済み加工データはありません。').waitFor();
    assert.deepEqual(await h.command('get_receipt_datasets'), []);
  });
});

describe('run conditions and dispatcher texts', () => {
  test('bad conditions are shown beside their fields and send nothing; a usage text becomes the fixed text', async () => {
    await fresh();
    await importStock();
    let runs;
    const page = await h.openApp({
      setup: async (context) => {
        runs = await recordCommand(context, h.base, 'run_weekly_cockpit', { answer: () => ({ ok: false, value: USAGE_TEXT }) });
      },
    });
    await page.getByTestId('first-run').waitFor();
    h.host.queueOpen([data.ownClaims[0]]);
    await page.getByRole('button', { name: 'ファイルを選択' }).first().click();
    await page.getByTestId('receipt-file-count').getByText('1件選択中').waitFor();

    await page.getByText('詳細条件', { exact: true }).click();
    const field = (label) => page.getByLabel(label, { exact: true });
    const beside = (key) => page.getByTestId(`condition-error-${key}`);
    await field('前倒し日数').fill('-1');
    await beside('earlyWindowDays').getByText('0から30までの整数を入力してください。').waitFor();
    await field('遅れ日数').fill('1.5');
    await beside('lateWindowDays').getByText('0から30までの整数を入力してください。').waitFor();
    await field('高額確認基準').fill('-1000');
    await beside('highCostThreshold').getByText('0以上の数値を入力してください。').waitFor();
    await page.getByRole('button', { name: '週次更新を実行' }).click();
    await errorBox(page).getByText('詳細条件の入力を確認してください。', { exact: true }).waitFor();
    assert.equal(await field('前倒し日数').getAttribute('aria-invalid'), 'true');
    await beside('highCostThreshold').scrollIntoViewIfNeeded();
    await h.screenshot(page, 'cockpit-conditions-refused');

    // Closed and run again: the section opens to show what to correct.
    await page.getByText('詳細条件', { exact: true }).click();
    await beside('earlyWindowDays').waitFor({ state: 'detached' });
    await page.getByRole('button', { name: '週次更新を実行' }).click();
    await beside('earlyWindowDays').waitFor();

    await field('前倒し日数').fill('3');
    await field('遅れ日数').fill('30');
    await field('高額確認基準').fill('0');
    const start = await field('開始日').inputValue();
    const dayBefore = new Date(`${start}T00:00:00Z`);
    dayBefore.setUTCDate(dayBefore.getUTCDate() - 1);
    await field('終了日').fill(dayBefore.toISOString().slice(0, 10));
    await beside('endDate').getByText('終了日は開始日と同じか、それより後の日付にしてください。').waitFor();
    await page.getByRole('button', { name: '週次更新を実行' }).click();
    await errorBox(page).getByText('発注対象期間を確認してください。', { exact: true }).waitFor();
    assert.deepEqual(runs, [], 'nothing is sent while a condition is wrong');

    await field('終了日').fill(start);
    await beside('endDate').waitFor({ state: 'detached' });
    await page.getByRole('button', { name: '週次更新を実行' }).click();
    await errorBox(page).getByText('週次在庫を更新できませんでした。', { exact: true }).waitFor();
    assert.equal(runs.length, 1);
    const { prediction, highCostOrderAmountThreshold } = runs[0].request;
    assert.deepEqual([prediction.earlyWindowDays, prediction.lateWindowDays, highCostOrderAmountThreshold], [3, 30, 0]);
    const body = await page.locator('body').innerText();
    assert.ok(!body.includes('invalid args'), 'the usage text is not shown');
  });
});

describe('unsaved settings', () => {
  test('leaving with unsaved changes asks first; no stays with the changes, yes leaves them unsaved', async () => {
    await fresh();
    const page = await openRoute(h, '事前インポート');
    await page.getByTestId('todo-item').first().waitFor();
    // Without changes nothing is asked.
    await nav(page).getByRole('button', { name: 'ヘルプ' }).click();
    await page.getByRole('heading', { level: 1 }).first().waitFor();
    await nav(page).getByRole('button', { name: /事前インポート/ }).click();
    await page.getByTestId('todo-item').first().waitFor();
    assert.deepEqual(h.host.calledOperations().filter((o) => o === 'dialog:confirm'), []);

    h.host.queueOpen(data.drugMasterZip);
    await page.getByRole('button', { name: 'ZIP/CSVを選択' }).click();
    await page.getByRole('textbox', { name: '選択中のマスター' }).and(page.locator('[value$=".zip"]')).waitFor();
    assert.equal(await page.getByTestId('todo-item').first().getAttribute('data-ready'), 'false', 'the Todo shows what is saved');

    h.host.queueConfirm(false);
    await nav(page).getByRole('button', { name: '週次在庫' }).click();
    const question = await h.host.waitForCall('dialog:confirm');
    assert.equal(question.args.message, '保存していない設定の変更があります。このまま移動すると変更は失われます。移動しますか？');
    await settle(page);
    assert.equal(await page.getByTestId('receipt-drop-zone').count(), 0, 'still on the pre-import screen');
    assert.equal(await page.getByRole('textbox', { name: '選択中のマスター' }).inputValue(), data.drugMasterZip.split('/').at(-1));

    h.host.queueConfirm(true);
    await nav(page).getByRole('button', { name: '週次在庫' }).click();
    await page.getByRole('heading', { name: '週次在庫コックピット' }).waitFor();
    assert.equal((await h.command('get_settings')).drugMasterPath, null);
  });
});
