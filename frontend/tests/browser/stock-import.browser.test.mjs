// The stock CSV import panel (embedded in the pre-import screen) in Chromium
// against the real back end on the generator's three vendor styles: preview
// with inference, a mapping edit that blocks the import, saved mappings, the
// import and the snapshot list.
//
//   COMMAND_SERVER=build/tavrelorrin-command-server node --test tests/browser/stock-import.browser.test.mjs
import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { assertNoSeriousAxeViolations, startHarness } from './harness.mjs';
import { assertOnlyMainScrolls, chooseOption, generateData, openRoute, pageLocalDate } from './generated-data.mjs';

let h;
let data;

before(async () => {
  h = await startHarness({ viewport: { width: 1024, height: 720 } });
  await h.seedConsent();
  data = generateData();
});

after(async () => {
  await h?.close();
  data?.remove();
});

async function openPanel() {
  const page = await openRoute(h, '事前インポート');
  const panel = page.getByTestId('stock-panel');
  await panel.getByText('保存済み現在庫データ', { exact: true }).waitFor();
  const requests = [];
  page.on('request', (request) => {
    const name = request.url().split('/__command/')[1];
    if (name) requests.push({ name, args: JSON.parse(request.postData() ?? 'null') });
  });
  return { page, panel, requests };
}

async function chooseFile(page, path) {
  h.host.queueOpen(path);
  await page.getByRole('button', { name: '現在庫CSVファイルを選択' }).click();
}

const tileTexts = (panel) =>
  panel.getByTestId('stock-preview-tiles').locator(':scope > div').evaluateAll((els) => els.map((el) => el.innerText.replace(/\s+/g, ' ')));
const fieldValue = (panel, key) => panel.getByTestId(`field-${key}`).getByRole('combobox').innerText();
const importButton = (panel) => panel.getByRole('button', { name: 'インポート', exact: true });
const saveMappingButton = (panel) => panel.getByRole('button', { name: '対応を保存' });

describe('the stock panel', () => {
  const styles = [
    ['CP932, comma, receipt and YJ codes', 'codes', 'cp932', 'カンマ', { drugName: '薬品名', currentStockQuantity: '在庫数', stockUnit: '単位', yjCode: 'YJコード', receiptCode: 'レセプト電算コード' }],
    ['UTF-8 with BOM, tab, full-width digits', 'tabBom', 'utf-8-bom', 'タブ', { drugName: '医薬品名称', currentStockQuantity: '現在庫', stockUnit: '単位', receiptCode: 'レセ電コード', lastStockDate: '棚卸日' }],
    ['CP932, YJ codes, duplicates and mixed units', 'yj', 'cp932', 'カンマ', { drugName: '薬品名', currentStockQuantity: '在庫数', stockUnit: '単位', yjCode: 'YJコード' }],
  ];
  for (const [name, key, encoding, delimiter, inferred] of styles) {
    test(`previews ${name}`, async () => {
      const { page, panel } = await openPanel();
      const file = data.stock[key];
      await chooseFile(page, file.path);
      await panel.getByTestId('stock-preview-tiles').waitFor();
      const expectedRows = file.lines.toLocaleString('ja-JP');
      const tiles = await tileTexts(panel);
      assert.deepEqual(tiles.slice(0, 3), [`文字コード ${encoding}`, `区切り ${delimiter}`, `データ行 ${expectedRows}行`]);
      assert.match(tiles[3], /^プレビュー \d+行$/);
      for (const [field, header] of Object.entries(inferred)) assert.equal(await fieldValue(panel, field), header, field);
      assert.equal(await panel.getByTestId('missing-required').count(), 0);
      const table = panel.getByRole('table', { name: '現在庫CSVプレビュー' });
      const heads = await table.locator('thead th').allTextContents();
      assert.ok(heads.length <= 8 && heads.length > 0);
      assert.equal(heads[0], Object.values(inferred)[0] === '医薬品名称' ? '医薬品名称' : heads[0]);
      assert.equal(await table.locator('tbody tr').count(), Math.min(5, file.lines));
      assert.equal(await importButton(panel).isDisabled(), false);
      if (key === 'tabBom') {
        await assertNoSeriousAxeViolations(page);
        await assertOnlyMainScrolls(page, 'stock preview');
        await panel.getByText('2. カラム推定結果を確認').scrollIntoViewIfNeeded();
        await h.screenshot(page, 'stock-panel-preview');
      }
    });
  }

  test('a required field left without a column blocks the import with the message', async () => {
    const { page, panel } = await openPanel();
    await chooseFile(page, data.stock.codes.path);
    await panel.getByTestId('stock-preview-tiles').waitFor();
    await chooseOption(page, '医薬品名 必須', '使わない');
    assert.equal(await panel.getByTestId('missing-required').textContent(), '未設定の必須カラム: 医薬品名');
    assert.equal(await importButton(panel).isDisabled(), true);
    assert.equal(await saveMappingButton(panel).isDisabled(), true);
    await chooseOption(page, '在庫単位 必須', '使わない');
    assert.equal(await panel.getByTestId('missing-required').textContent(), '未設定の必須カラム: 医薬品名 / 在庫単位');
    await chooseOption(page, '医薬品名 必須', '薬品名');
    await chooseOption(page, '在庫単位 必須', '単位');
    assert.equal(await panel.getByTestId('missing-required').count(), 0);
    assert.equal(await importButton(panel).isDisabled(), false);
  });

  test('a saved mapping is used for the next file of the layout; import and deletion', async () => {
    const { page, panel, requests } = await openPanel();
    await chooseFile(page, data.stock.codes.path);
    await panel.getByTestId('stock-preview-tiles').waitFor();
    // The mapping that is saved differs from what inference proposes.
    await chooseOption(page, '棚位置', '使わない');
    await panel.getByRole('textbox', { name: 'カラム対応名' }).fill('卸A 在庫表');
    await saveMappingButton(panel).click();
    await panel.getByRole('combobox', { name: '保存済みカラム対応を使う' }).getByText('卸A 在庫表').waitFor();
    const saved = requests.find((r) => r.name === 'save_stock_column_mapping_command').args.request;
    assert.equal(saved.displayName, '卸A 在庫表');
    assert.equal(saved.sourceAppHint, 'current_stock.csv');
    assert.equal(saved.columnMapping.shelfLocation, null);
    assert.match(saved.headerSignature, /^[0-9a-f]{64}$/);
    const [mapping] = await h.command('list_stock_column_mappings_command');

    await importButton(panel).click();
    const result = panel.getByTestId('stock-import-result');
    await result.getByText('現在庫データを保存しました').waitFor();
    const sent = requests.find((r) => r.name === 'import_stock_snapshot_command').args.request;
    assert.deepEqual(Object.keys(sent), ['filePath', 'stockAsOfDate', 'mappingId', 'columnMapping']);
    assert.equal(sent.filePath, data.stock.codes.path);
    assert.equal(sent.stockAsOfDate, await pageLocalDate(page));
    assert.equal(sent.mappingId, mapping.mappingId);
    const [snapshot] = await h.command('get_stock_snapshots');
    assert.equal(
      await result.locator('div').last().textContent(),
      `current_stock.csv から ${snapshot.validRowCount.toLocaleString('ja-JP')} 行を保存しました。`,
    );
    const row = panel.getByTestId('stock-snapshot');
    // The list is read again after the result shows.
    await row.first().waitFor();
    assert.equal(await row.count(), 1);
    const rowTiles = await row.locator('.grid > div').evaluateAll((els) => els.map((el) => el.innerText.replace(/\s+/g, ' ')));
    assert.match(rowTiles[0], /^インポート日時 \d{4}\/\d{2}\/\d{2} \d{1,2}:\d{2}$/);
    assert.deepEqual(rowTiles.slice(1), [
      `在庫基準日 ${sent.stockAsOfDate}`,
      'ファイル current_stock.csv',
      `有効行 ${snapshot.validRowCount.toLocaleString('ja-JP')}`,
    ]);
    await h.screenshot(page, 'stock-panel-imported');

    // Another file of the same layout opens with the saved mapping, announced.
    const copy = data.at('stock/current_stock_next_week.csv');
    copyFileSync(data.stock.codes.path, copy);
    await chooseFile(page, copy);
    await panel.getByTestId('stock-file-name').getByText('current_stock_next_week.csv').waitFor();
    assert.equal(await result.count(), 0, 'the import result goes with the next file');
    assert.equal(await fieldValue(panel, 'shelfLocation'), '使わない');
    await panel.getByText('保存済みデータを統合').waitFor();
    await panel.getByText('保存済みカラム対応「卸A 在庫表」を候補として読み込みました。').waitFor();
    assert.equal(await panel.getByRole('combobox', { name: '保存済みカラム対応を使う' }).innerText(), '選択しない');

    // Substituted by the back end, not picked: imported without its id.
    await importButton(panel).click();
    await result.waitFor();
    assert.equal(requests.filter((r) => r.name === 'import_stock_snapshot_command').at(-1).args.request.mappingId, null);

    // Picking it, then changing a field, drops the id again.
    await chooseOption(page, '保存済みカラム対応を使う', '卸A 在庫表');
    await chooseOption(page, '在庫金額', '使わない');
    assert.equal(await panel.getByRole('combobox', { name: '保存済みカラム対応を使う' }).innerText(), '選択しない');
    await importButton(panel).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="stock-snapshot"]').length === 3);
    const last = requests.filter((r) => r.name === 'import_stock_snapshot_command').at(-1).args.request;
    assert.equal(last.mappingId, null);
    assert.equal(last.columnMapping.stockValue, null);

    // Deleting every snapshot.
    for (let left = 3; left > 0; left -= 1) {
      h.host.queueConfirm(true);
      await panel.getByRole('button', { name: '現在庫データを削除' }).first().click();
      await page.waitForFunction((n) => document.querySelectorAll('[data-testid="stock-snapshot"]').length === n, left - 1);
    }
    await panel.getByText('保存済み現在庫データはありません。').waitFor();
    assert.deepEqual(await h.command('get_stock_snapshots'), []);
  });

  test('a file that cannot be read removes the preview and shows the failure', async () => {
    const { page, panel } = await openPanel();
    await chooseFile(page, data.stock.yj.path);
    await panel.getByTestId('stock-preview-tiles').waitFor();
    await chooseFile(page, data.at('claims'));
    await panel.getByTestId('stock-error').waitFor();
    assert.equal(await panel.getByTestId('stock-preview-tiles').count(), 0);
    assert.equal(await panel.getByTestId('stock-file-name').textContent(), '未選択');
    await chooseFile(page, data.drugMasterZip);
    await panel.getByTestId('stock-error').getByText('現在庫CSVは .csv / .tsv / .txt を選択してください。').waitFor();
    // A cancelled dialog still clears the error.
    await chooseFile(page, null);
    await page.waitForFunction(() => !document.querySelector('[data-testid="stock-error"]'));
  });
});
