// Browser tests of the claims-file picker with its drop area and the warning
// table, and of the history, security, FAQ and help screens, in Debian's
// Chromium against the real back end through the harness.
//
//   node --test tests/browser/picker-and-info-screens.browser.test.mjs
//   (COMMAND_SERVER=path/to/tavrelorrin-command-server)
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import react from '@vitejs/plugin-react';
import { build } from 'vite';
import { assertKeyboardReachable, assertNoSeriousAxeViolations, startHarness } from './harness.mjs';

const FRONTEND = fileURLToPath(new URL('../..', import.meta.url));
const VIEWPORT = { width: 1024, height: 720 };

let h;
let scratch;

// The picker and the warning table have no screen of their own yet: the test
// page bundles them with the shell's list functions and mounts them over the
// application, whose stylesheet they use.
async function bundleFixture() {
  const out = await build({
    configFile: false,
    root: FRONTEND,
    logLevel: 'warn',
    plugins: [react()],
    define: { 'process.env.NODE_ENV': '"production"' },
    build: {
      write: false,
      minify: false,
      lib: { entry: 'tests/browser/fixtures/claims-widgets.tsx', formats: ['es'], fileName: 'claims-widgets' },
    },
  });
  const result = Array.isArray(out) ? out[0] : out;
  return result.output.find((chunk) => chunk.type === 'chunk' && chunk.isEntry).code;
}

before(async () => {
  const [harness, fixture] = await Promise.all([startHarness({ viewport: VIEWPORT }), bundleFixture()]);
  h = harness;
  h.serveTestModule('claims-widgets.js', fixture);
  await h.seedConsent();
  scratch = mkdtempSync(join(tmpdir(), 'tavrel-info-screens-'));
});

after(async () => {
  await h?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// The application with one side-bar route shown. A route's name may go on
// with its badge (事前インポート's count of what is missing), once counted.
async function openScreen(label) {
  const page = await h.openApp();
  await page.getByRole('navigation', { name: '主要ナビゲーション' }).getByRole('button', { name: new RegExp(`^${label}`) }).click();
  return page;
}

async function screenshot(page, name) {
  const file = await h.screenshot(page, name);
  const overflow = await page.evaluate(() => {
    const main = document.querySelector('main') ?? document.body;
    const wide = [...main.querySelectorAll('*')].filter((el) => {
      if (el.closest('[data-scrolls-sideways], .overflow-x-auto')) return false;
      const box = el.getBoundingClientRect();
      return box.width > 0 && box.right > document.documentElement.clientWidth + 1;
    });
    return {
      pageScrollsSideways: document.documentElement.scrollWidth > document.documentElement.clientWidth,
      wide: wide.slice(0, 5).map((el) => `${el.tagName} ${el.className}`),
    };
  });
  assert.deepEqual(overflow, { pageScrollsSideways: false, wide: [] }, `${name}: something overflows at 1024 by 720`);
  return file;
}

async function openClaimsWidgets() {
  const page = await h.openApp();
  await page.evaluate(async () => {
    const { mount } = await import('/__test__/claims-widgets.js');
    document.getElementById('root').remove();
    const root = document.createElement('div');
    root.id = 'root';
    document.body.append(root);
    mount(root);
  });
  await page.getByText('.cyoファイルを選択').waitFor();
  return page;
}

const sharedList = async (page) => JSON.parse(await page.getByTestId('shared-list').textContent());
const fileNames = (page) => page.getByRole('list', { name: '選択中のファイル' }).getByRole('listitem').allTextContents();
const countBox = (page) => page.getByTestId('receipt-file-count').textContent();

describe('the claims-file picker', () => {
  test('adds the dialog\'s paths once each, upper-case CYO taken, TXT refused', async () => {
    const page = await openClaimsWidgets();
    assert.equal(await countBox(page), '未選択');
    assert.equal(await page.getByText('選択中のファイル').count(), 0);

    // The host's button and the drop area's own dialog both add to one list.
    h.host.queueOpen(['/data/レセプト/2026-05.cyo', '/data/レセプト/2026-06.CYO', '/data/メモ.TXT']);
    await page.getByRole('button', { name: 'ファイルを選択' }).first().click();
    h.host.queueOpen('/data/レセプト/2026-05.cyo');
    await page.getByTestId('receipt-drop-zone').getByRole('button', { name: 'ファイルを選択' }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="receipt-file-count"]')[0].textContent === '2件選択中');

    assert.deepEqual(await sharedList(page), ['/data/レセプト/2026-05.cyo', '/data/レセプト/2026-06.CYO']);
    assert.deepEqual(await fileNames(page), ['2026-05.cyo', '2026-06.CYO']);
    assert.equal(await page.getByText('選択中のファイル 2件').count(), 1);
    const dialogs = h.host.calls.filter((call) => call.operation === 'dialog:open').map((call) => call.args);
    assert.deepEqual(dialogs[1], {
      multiple: true,
      directory: false,
      filters: [{ name: 'レセプトデータ', extensions: ['cyo'] }],
    });

    // A cancelled dialog changes nothing; a failed one says why.
    h.host.queueOpen(null, { error: 'ダイアログを開けませんでした。' });
    const zoneButton = page.getByTestId('receipt-drop-zone').getByRole('button', { name: 'ファイルを選択' });
    await zoneButton.click();
    await zoneButton.click();
    await page.getByRole('alert').filter({ hasText: 'ダイアログを開けませんでした。' }).waitFor();
    assert.deepEqual(await fileNames(page), ['2026-05.cyo', '2026-06.CYO']);

    // The full path is never on the page.
    assert.ok(!(await page.locator('body').innerText()).includes('/data/'));
    await screenshot(page, 'claims-picker');
  });

  test('takes the window\'s dropped paths, highlights while dragging, and removes one file', async () => {
    const page = await openClaimsWidgets();
    const zone = page.getByTestId('receipt-drop-zone');
    await h.host.dragDrop(page, 'enter', ['/d/a.cyo']);
    await page.waitForFunction(() => document.querySelector('[data-testid="receipt-drop-zone"]').dataset.dragging === 'true');
    await h.host.dragDrop(page, 'leave');
    await page.waitForFunction(() => !('dragging' in document.querySelector('[data-testid="receipt-drop-zone"]').dataset));

    await h.host.drop(page, ['C:\\薬局\\4月.cyo', '/d/b.CYO', '/d/notes.txt', '/d/table.csv', '/d/b.CYO']);
    await h.host.drop(page, ['/d/b.CYO', '/d/c.cyo']);
    await page.waitForFunction(() => document.querySelector('[data-testid="receipt-file-count"]').textContent === '3件選択中');
    assert.equal(await zone.getAttribute('data-dragging'), null);
    assert.deepEqual(await sharedList(page), ['C:\\薬局\\4月.cyo', '/d/b.CYO', '/d/c.cyo']);
    assert.deepEqual(await fileNames(page), ['4月.cyo', 'b.CYO', 'c.cyo']);

    await page.getByRole('button', { name: 'b.CYOを削除' }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="receipt-file-count"]').textContent === '2件選択中');
    assert.deepEqual(await sharedList(page), ['C:\\薬局\\4月.cyo', '/d/c.cyo']);

    // Removing the last file hides the list.
    await page.getByRole('button', { name: '4月.cyoを削除' }).click();
    await page.getByRole('button', { name: 'c.cyoを削除' }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="receipt-file-count"]').textContent === '未選択');
    assert.equal(await page.getByRole('list', { name: '選択中のファイル' }).count(), 0);
  });

  test('a drop on the page itself hands over native paths, or opens the chooser without them', async () => {
    const page = await openClaimsWidgets();
    const zone = page.getByTestId('receipt-drop-zone');
    const dropFiles = async (withPaths) => {
      await page.evaluate(() => {
        window.__transfer = new DataTransfer();
        document
          .querySelector('[data-testid="receipt-drop-zone"]')
          .dispatchEvent(new DragEvent('dragover', { dataTransfer: window.__transfer, bubbles: true, cancelable: true }));
      });
      await page.waitForFunction(() => document.querySelector('[data-testid="receipt-drop-zone"]').dataset.dragging === 'true');
      const dropped = await page.evaluate((withPaths) => {
        const zone = document.querySelector('[data-testid="receipt-drop-zone"]');
        const file = new File(['x'], 'e.cyo');
        if (withPaths) Object.defineProperty(file, 'path', { value: '/d/e.cyo' });
        window.__transfer.items.add(file);
        const chooser = zone.querySelector('input[type="file"]');
        let opened = false;
        const onClick = (event) => {
          opened = true;
          event.preventDefault();
        };
        chooser.addEventListener('click', onClick);
        const drop = new DragEvent('drop', { dataTransfer: window.__transfer, bubbles: true, cancelable: true });
        zone.dispatchEvent(drop);
        chooser.removeEventListener('click', onClick);
        return { defaultPrevented: drop.defaultPrevented, opened };
      }, withPaths);
      await page.waitForFunction(() => !('dragging' in document.querySelector('[data-testid="receipt-drop-zone"]').dataset));
      return dropped;
    };

    // Chromium's dropped files carry no native path: the chooser opens instead.
    assert.deepEqual(await dropFiles(false), { defaultPrevented: true, opened: true });
    assert.deepEqual(await sharedList(page), []);
    // A web view that supplies native paths has them handed over instead.
    assert.deepEqual(await dropFiles(true), { defaultPrevented: true, opened: false });
    assert.equal(await zone.getAttribute('data-dragging'), null);
    await page.waitForFunction(() => document.querySelector('[data-testid="receipt-file-count"]').textContent === '1件選択中');
    assert.deepEqual(await sharedList(page), ['/d/e.cyo']);
  });

  test('passes axe-core and every action is reached with the keyboard', async () => {
    const page = await openClaimsWidgets();
    await h.host.drop(page, ['/d/a.cyo', '/d/b.cyo']);
    await page.getByRole('button', { name: 'b.cyoを削除' }).waitFor();
    await assertNoSeriousAxeViolations(page);
    const order = await assertKeyboardReachable(page, ['ファイルを選択', 'a.cyoを削除', 'b.cyoを削除']);
    assert.equal(order.filter((entry) => entry.text === 'ファイルを選択').length, 2);

    // Enter on the focused remove button removes that file.
    await page.getByRole('button', { name: 'a.cyoを削除' }).focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('[data-testid="receipt-file-count"]').textContent === '1件選択中');
  });
});

describe('the warning table', () => {
  test('labels each code, shows "-" and 1 for what is absent, and an unknown code as itself', async () => {
    const page = await openClaimsWidgets();
    const rows = await page.locator('table').first().locator('tr').evaluateAll((trs) =>
      trs.map((tr) => [...tr.children].map((cell) => cell.textContent)),
    );
    assert.deepEqual(rows, [
      ['コード', '名称', '内容', 'ファイル', '件数'],
      ['医薬品マスター未照合', 'アムロジピン錠5mg', '医薬品マスターで照合できないコードがあります。', '2026-06.cyo', '3'],
      ['不明なレコード種別', '-', '未対応のレコード種別があります。対象レコードはそのまま出力しません。', '-', '1'],
      ['STOCK_UNIT_MISMATCH', '-', '単位が一致しません。', '-', '2'],
    ]);
    assert.equal(await page.getByText('警告はありません。').count(), 1);
    await page.getByText('警告はありません。').scrollIntoViewIfNeeded();
    await screenshot(page, 'warning-table');
  });
});

describe('the history screen', () => {
  test('shows the empty state with the clear button disabled', async () => {
    h.resetData();
    await h.seedConsent();
    const page = await openScreen('履歴');
    await page.getByRole('heading', { name: '直近の採用薬リスト作成履歴' }).waitFor();
    await page.getByText('まだ採用薬リスト作成履歴はありません。').waitFor();
    assert.equal(await page.getByRole('button', { name: '履歴を全削除' }).isDisabled(), true);
    await assertNoSeriousAxeViolations(page);
    await screenshot(page, 'history-empty');
  });

  test('lists a real export, then clears it after asking', async () => {
    h.resetData();
    await h.seedConsent();
    const claims = join(scratch, '2024-04.cyo');
    const out = join(scratch, 'out');
    mkdirSync(out, { recursive: true });
    writeFileSync(claims, 'YK,1,13,4,1234567,,薬局\r\nRE,1,1127,202404,患者\r\nIY,1,610406378,2\r\nIY,1,620034201,1\r\n');
    const result = await h.command('anonymize_and_export_market_csv', {
      filePaths: [claims],
      sourceKind: 'auto',
      outputDir: out,
      includeQuantityStats: false,
      csvWithBom: true,
      drugMasterPath: null,
      savedDatasetIds: [],
    });
    assert.ok(result.outputCsvPath, 'the export wrote its CSV');
    const [entry] = await h.command('get_conversion_history');
    assert.equal(entry.outputCsvFileName, readdirSync(out)[0]);

    const page = await openScreen('履歴');
    const table = page.getByRole('table');
    await table.waitFor();
    const rows = await table.locator('tr').evaluateAll((trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent)));
    assert.deepEqual(rows, [
      ['実行日時', '出力CSV', '処理ファイル', '出力薬剤数', '判定期間', '警告', 'バージョン'],
      [
        entry.executedAt,
        entry.outputCsvFileName,
        String(entry.processedFileCount),
        String(entry.exportedDrugCount),
        entry.judgementPeriod || '期間不明',
        String(entry.warningCount),
        entry.appVersion,
      ],
    ]);
    assert.ok(!(await page.locator('body').innerText()).includes(scratch), 'no full input path');
    await screenshot(page, 'history-list');
    await assertNoSeriousAxeViolations(page);
    await assertKeyboardReachable(page, ['履歴を全削除']);

    // Asked first, naming what goes; no keeps every entry.
    h.host.reset();
    h.host.queueConfirm(false);
    await page.getByRole('button', { name: '履歴を全削除' }).click();
    await h.host.waitForCall('dialog:confirm');
    assert.match(h.host.calls[0].args.message, /^採用薬リスト作成履歴（1件）をすべて削除します。/);
    assert.equal((await h.command('get_conversion_history')).length, 1);
    assert.equal(await page.getByRole('button', { name: '履歴を全削除' }).isDisabled(), false);
    h.host.queueConfirm(true);
    await page.getByRole('button', { name: '履歴を全削除' }).click();
    await page.getByText('まだ採用薬リスト作成履歴はありません。').waitFor();
    assert.equal(await page.getByRole('button', { name: '履歴を全削除' }).isDisabled(), true);
    assert.deepEqual(await h.command('get_conversion_history'), []);
  });

  test('shows the time as stored and "期間不明" for an empty judgement period', async () => {
    h.resetData();
    await h.seedConsent();
    const stored = [
      { executedAt: '2026-07-01T00:05:09.5+00:00', outputCsvFileName: 'b.csv', processedFileCount: 12, exportedDrugCount: 1234, warningCount: 0, judgementPeriod: '', appVersion: '0.1.8' },
      { executedAt: '2026-06-30T23:59:59+00:00', outputCsvFileName: 'a.csv', processedFileCount: 1, exportedDrugCount: 8, warningCount: 2, judgementPeriod: '直近3か月', appVersion: '0.1.7' },
    ];
    writeFileSync(join(h.appDataDir, 'history.json'), JSON.stringify(stored));
    const page = await openScreen('履歴');
    await page.getByRole('table').waitFor();
    const rows = await page.locator('tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent)));
    assert.deepEqual(rows, [
      ['2026-07-01T00:05:09.5+00:00', 'b.csv', '12', '1234', '期間不明', '0', '0.1.8'],
      ['2026-06-30T23:59:59+00:00', 'a.csv', '1', '8', '直近3か月', '2', '0.1.7'],
    ]);
  });
});

describe('the security screen', () => {
  test('states the seven promises and four safe tiles', async () => {
    const page = await openScreen('セキュリティ');
    await page.getByRole('heading', { name: 'レセプトデータを端末内で扱うための設計' }).waitFor();
    // Fixed information, not an alert.
    await page.getByText('ローカル処理のみ', { exact: true }).waitFor();
    assert.equal(await page.getByRole('alert').count(), 0);
    assert.deepEqual(await page.getByRole('list', { name: 'データの取り扱い' }).getByRole('listitem').allTextContents(), [
      'このアプリはレセプトデータを外部送信しません',
      'Tavrelカルドナへのアップロードは手動です',
      'Tavrel取り込みボタンはブラウザを開くだけで、CSVを自動送信しません',
      '元ファイルは上書きしません',
      'ログに患者情報を保存しません',
      '出力CSVには患者情報・保険証情報・医療機関情報を含めません',
      'アップデート確認ではレセプトデータを送信しません',
    ]);
    // The tiles answer once the host's status has loaded.
    const status = page.getByRole('list', { name: '実行時ステータス' });
    await status.getByRole('listitem').filter({ hasNotText: '読み込み中' }).nth(3).waitFor();
    assert.deepEqual(await status.getByRole('listitem').allTextContents(), [
      'ローカル処理安全',
      'テレメトリ安全',
      'アップロード機能安全',
      'レセプト本文ログ安全',
    ]);
    await assertNoSeriousAxeViolations(page);
    await screenshot(page, 'security');
    await page.getByRole('list', { name: '実行時ステータス' }).scrollIntoViewIfNeeded();
    await screenshot(page, 'security-status');
  });
});

describe('the FAQ screen', () => {
  test('shows the featured card, then Q02 to Q20', async () => {
    const page = await openScreen('QA');
    await page.getByRole('heading', { name: 'よくある質問' }).waitFor();
    const featured = page.getByTestId('faq-featured');
    assert.equal(await featured.getByText('最重要').count(), 1);
    assert.equal(await featured.getByRole('heading', { name: '需要予測はどのように計算していますか？' }).count(), 1);
    assert.deepEqual(await featured.locator('h3').allTextContents(), [
      '1. 来局予測日の作成',
      '2. 再来局確率の計算',
      '3. 薬剤別の予測需要',
      '4. 最低準備在庫量',
    ]);
    const cards = page.getByTestId('faq-entry');
    assert.equal(await cards.count(), 19);
    const numbers = await cards.evaluateAll((list) => list.map((card) => card.querySelector('span').textContent));
    assert.deepEqual(numbers, Array.from({ length: 19 }, (_, i) => `Q${String(i + 2).padStart(2, '0')}`));
    assert.equal(await cards.first().getByRole('heading').textContent(), '週次在庫コックピットでは何をしますか？');
    assert.equal(await cards.last().getByRole('heading').textContent(), '発注リストのPDFはそのまま発注に使えますか？');
    await assertNoSeriousAxeViolations(page);
    await screenshot(page, 'faq');
    await cards.last().scrollIntoViewIfNeeded();
    await screenshot(page, 'faq-end');
  });
});

describe('the help screen', () => {
  test('shows the six cards and the support card', async () => {
    const page = await openScreen('ヘルプ');
    await page.getByRole('heading', { name: 'TavrelOrrin の使い方' }).waitFor();
    assert.deepEqual(await page.locator('main h2').allTextContents(), [
      '使い方',
      '入力できるファイル',
      '出力されるCSV',
      '出力されない情報',
      'よくあるエラー',
      '手動アップロード',
      'サポート連絡先',
    ]);
    assert.equal(await page.getByText('準備中', { exact: true }).count(), 1);
    await assertNoSeriousAxeViolations(page);
    await screenshot(page, 'help');
  });
});

describe('alerts', () => {
  // What each screen shows on a fresh data folder once its reads have
  // answered: boxes of fixed information and empty lists, nothing failed.
  const SCREENS = [
    ['週次在庫', ['最初の週次更新を実行してください']],
    ['採用薬リスト', ['共通保存データ', '医薬品マスターが未設定です', '保存済み加工データはありません。']],
    ['履歴', ['まだ採用薬リスト作成履歴はありません。']],
    ['事前インポート', ['対応形式', '販売包装単位コード付き版に対応', '保存済み現在庫データはありません。']],
    ['セキュリティ', ['ローカル処理のみ']],
    ['QA', ['よくある質問']],
    ['ヘルプ', ['TavrelOrrin の使い方']],
  ];

  test('are for failures only: no screen opens with one', async () => {
    h.resetData();
    await h.seedConsent();
    for (const [label, texts] of SCREENS) {
      const page = await openScreen(label);
      for (const text of texts) await page.getByText(text, { exact: true }).first().waitFor();
      assert.deepEqual(await page.getByRole('alert').allTextContents(), [], `${label}: alerts on opening`);
    }
  });
});
