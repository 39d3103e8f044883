// The adopted-drug list screen in Chromium against the real back end on
// generated claims files: the file check, the export with its folder dialog,
// the result card, the upload page, reveal, and the saved datasets.
//
//   COMMAND_SERVER=build/tavrelorrin-command-server node --test tests/browser/adopted-list.browser.test.mjs
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { assertKeyboardReachable, assertNoSeriousAxeViolations, startHarness } from './harness.mjs';
import {
  assertOnlyMainScrolls,
  chooseOption,
  generateData,
  openRoute,
  recordCommand,
  waitForCalls,
} from './generated-data.mjs';

let h;
let data;
let outDir;

before(async () => {
  h = await startHarness({ viewport: { width: 1024, height: 720 } });
  await h.seedConsent();
  data = generateData();
  outDir = mkdtempSync(join(tmpdir(), 'tavrel-adopted-out-'));
});

after(async () => {
  await h?.close();
  data?.remove();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

// The screen, with the commands that would start the operating system's open
// tool answered by the test and recorded.
async function openScreen({ uploadAnswer = () => ({ ok: true, value: null }) } = {}) {
  const calls = {};
  const page = await openRoute(h, '採用薬リスト', {
    setup: async (context) => {
      // The first reveal opens the folder, a later one fails.
      calls.reveal = await recordCommand(context, h.base, 'reveal_in_finder', {
        answer: (n) => (n === 1 ? { ok: true, value: null } : { ok: false, value: { code: 'FILE_NOT_FOUND', message: 'ファイルが見つかりません。' } }),
      });
      calls.upload = await recordCommand(context, h.base, 'open_adopted_medicine_upload_page', { answer: uploadAnswer });
      calls.download = await recordCommand(context, h.base, 'open_drug_master_download_page', {
        answer: () => ({ ok: false, value: { code: 'OUTPUT_WRITE_FAILED', message: '医薬品マスターのダウンロードページを開けませんでした。' } }),
      });
      calls.export = await recordCommand(context, h.base, 'anonymize_and_export_market_csv');
      calls.validate = await recordCommand(context, h.base, 'validate_receipt_files');
    },
  });
  await page.getByRole('heading', { name: 'レセプトデータを端末内で安全に匿名化し、採用薬CSVを作成します' }).waitFor();
  return { page, calls };
}

const exportButton = (page) => page.getByRole('button', { name: '採用薬CSVを書き出す' });
const errorBox = (page) => page.getByTestId('error-box');

async function addClaims(page, paths) {
  h.host.queueOpen(paths);
  await page.getByRole('group', { name: '.cyoファイル' }).getByRole('button', { name: 'ファイルを選択' }).first().click();
}

describe('the adopted-drug list', () => {
  test('starts empty: nothing to check, nothing to export, the drug-master notice shown', async () => {
    const { page, calls } = await openScreen();
    assert.equal(await page.getByTestId('validation-state').textContent(), '未選択');
    assert.equal(await page.getByTestId('total-lines').textContent(), '-');
    assert.equal(await exportButton(page).isDisabled(), true);
    // The saved datasets come with their own read.
    await page.getByText('保存済み加工データはありません。').waitFor();
    assert.equal(await page.getByText('警告はありません。').count(), 1);
    await page.getByText('医薬品マスターが未設定です').waitFor();
    await page.getByRole('button', { name: '公式ダウンロードページを開く' }).click();
    await errorBox(page).getByText('公式ダウンロードページを開けませんでした。ブラウザでURLを開いてください。').waitFor();
    assert.equal(calls.download.length, 1);
    await assertNoSeriousAxeViolations(page);
    await assertOnlyMainScrolls(page, 'empty adopted-drug list');
    await h.screenshot(page, 'adopted-list-empty');
  });

  test('a list of two pharmacies is checked, then refused by the export with the back end message', async () => {
    const { page, calls } = await openScreen();
    const files = [data.ownClaims[0], data.otherClaims[0]];
    await addClaims(page, files);
    await page.getByTestId('validation-state').filter({ hasText: /処理可能|処理不可あり/ }).waitFor();
    assert.deepEqual(calls.validate.at(-1), { filePaths: files, sourceKind: 'auto' });
    const expectedLines = data.manifest.claimsFiles
      .filter((f) => files.some((path) => path.endsWith(f.path)))
      .reduce((sum, f) => sum + f.lineCount, 0);
    assert.equal(await page.getByTestId('total-lines').textContent(), `${expectedLines.toLocaleString('ja-JP')}行`);

    h.host.queueOpen(outDir);
    await exportButton(page).click();
    await errorBox(page)
      .getByText('選択した.cyoに複数の薬局データが含まれる可能性があります。薬局ごとに分けて取り込んでください。')
      .waitFor();
    assert.equal(await page.getByTestId('conversion-result').count(), 0);
    assert.deepEqual(readdirSync(outDir), []);

    // Changing the kind checks the same files again and clears the error.
    const checks = calls.validate.length;
    await chooseOption(page, 'レセプト種別', '社保');
    await waitForCalls(calls.validate, checks + 1);
    await page.getByTestId('validation-state').filter({ hasText: /処理可能|処理不可あり/ }).waitFor();
    assert.deepEqual(calls.validate.at(-1), { filePaths: files, sourceKind: 'shaho' });
    assert.equal(await errorBox(page).count(), 0);
  });

  test('the export asks for a folder, writes the CSV there, and the result card leads on', async () => {
    const { page, calls } = await openScreen();
    const files = data.ownClaims.slice(0, 2);
    await addClaims(page, files);
    await page.getByTestId('validation-state').filter({ hasText: /処理可能|処理不可あり/ }).waitFor();

    // Cancelling the folder dialog sends nothing.
    h.host.queueOpen(null);
    await exportButton(page).click();
    await errorBox(page).getByText('出力先フォルダを選択してください。').waitFor();
    assert.equal(calls.export.length, 0);
    assert.equal(await page.getByTestId('output-dir').textContent(), '未選択');

    // Choosing one sets it and starts the export.
    h.host.queueOpen(outDir);
    await exportButton(page).click();
    const card = page.getByTestId('conversion-result');
    await card.getByText('採用薬リスト作成が完了しました').waitFor();
    assert.equal(await page.getByTestId('output-dir').textContent(), outDir);
    assert.equal(await errorBox(page).count(), 0);
    assert.deepEqual(calls.export.at(-1), {
      filePaths: files,
      sourceKind: 'auto',
      outputDir: outDir,
      includeQuantityStats: false,
      csvWithBom: true,
      drugMasterPath: null,
      savedDatasetIds: [],
    });
    const written = readdirSync(outDir).filter((name) => name.endsWith('.csv'));
    assert.equal(written.length, 1);
    const csv = readFileSync(join(outDir, written[0]));
    assert.deepEqual([...csv.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'the CSV carries the byte-order mark');
    const rows = csv.toString('utf8').trim().split('\n').length - 1;
    assert.equal(await card.getByText('出力薬剤数').locator('..').locator('span').nth(1).textContent(), rows.toLocaleString('ja-JP'));
    assert.equal(await card.getByText('処理ファイル').locator('..').locator('span').nth(1).textContent(), '2');
    await card.getByText('https://www.kardona.jp/pharmacies/adopted_medicines#csv-import').waitFor();

    await card.getByRole('button', { name: '出力CSVのフォルダを開く' }).click();
    await waitForCalls(calls.reveal, 1);
    assert.equal(basename(calls.reveal[0].path), written[0]);
    assert.ok(existsSync(calls.reveal[0].path));

    await card.getByRole('button', { name: 'Tavrelで採用薬CSVを取り込む' }).click();
    await waitForCalls(calls.upload, 1);
    assert.deepEqual(calls.upload, [{ url: null }]);
    assert.equal(await card.getByRole('alert').count(), 0);

    // A failing reveal says why beside its button.
    await card.getByRole('button', { name: '出力CSVのフォルダを開く' }).click();
    await card.getByTestId('reveal-error').getByText('ファイルが見つかりません。', { exact: true }).waitFor();

    // The export saved the claims as a dataset, listed at once.
    await page.getByTestId('saved-dataset').first().waitFor();
    await assertOnlyMainScrolls(page, 'adopted-drug list with a result');
    await assertNoSeriousAxeViolations(page);
    await assertKeyboardReachable(page, [
      'ファイルを選択',
      'レセプト種別',
      '使用する',
      '保存済み加工データを削除',
      '出力先フォルダを選択',
      '医薬品マスターを選択',
      '採用薬CSVを書き出す',
      'Tavrelで採用薬CSVを取り込む',
      '出力CSVのフォルダを開く',
    ]);
    await h.screenshot(page, 'adopted-list-result');
  });

  test('an upload page that cannot be opened shows the failure under the button', async () => {
    const { page } = await openScreen({
      uploadAnswer: () => ({ ok: false, value: { code: 'PARSE_FAILED', message: '取り込み先URLは許可された場所だけ指定できます。' } }),
    });
    await page.getByRole('checkbox', { name: '使用する' }).first().click();
    h.host.queueOpen(outDir);
    await exportButton(page).click();
    const card = page.getByTestId('conversion-result');
    await card.getByRole('button', { name: 'Tavrelで採用薬CSVを取り込む' }).click();
    await card.getByText('取り込み先URLは許可された場所だけ指定できます。 URLをブラウザで開いてください。').waitFor();
  });

  test('saved datasets are chosen for the export alone and deleted', async () => {
    const { page, calls } = await openScreen();
    const rows = page.getByTestId('saved-dataset');
    await rows.first().waitFor();
    const count = await rows.count();
    assert.ok(count >= 1);
    const first = rows.first();
    await first.getByText('再利用可').waitFor();
    assert.equal(await exportButton(page).isDisabled(), true);

    await first.getByRole('button', { name: '使用する' }).click();
    assert.equal(await first.getByRole('checkbox', { name: '使用する' }).getAttribute('aria-checked'), 'true');
    await first.getByRole('button', { name: '選択解除' }).waitFor();
    assert.equal(await exportButton(page).isDisabled(), false);

    // The folder chosen before this screen was opened is forgotten: the dialog asks again.
    h.host.queueOpen(outDir);
    await exportButton(page).click();
    await page.getByTestId('conversion-result').waitFor();
    const sent = calls.export.at(-1);
    assert.deepEqual(sent.filePaths, []);
    assert.equal(sent.savedDatasetIds.length, 1);

    // Deleting drops the dataset from the list and from the selection.
    const datasets = await h.command('get_receipt_datasets');
    for (let i = 0; i < datasets.length; i += 1) {
      h.host.queueConfirm(true);
      await rows.first().getByRole('button', { name: '保存済み加工データを削除' }).click();
      await page.waitForFunction((n) => document.querySelectorAll('[data-testid="saved-dataset"]').length === n, datasets.length - i - 1);
    }
    await page.getByText('保存済み加工データはありません。').waitFor();
    assert.deepEqual(await h.command('get_receipt_datasets'), []);
    assert.equal(await exportButton(page).isDisabled(), true);
  });
});
