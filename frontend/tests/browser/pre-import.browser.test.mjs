// The pre-import and settings screen in Chromium against the real back end on
// generated data: readiness and the side bar's badge, the drug master, the HOT
// code master, the embedded stock panel, the settings form and the update card.
//
//   COMMAND_SERVER=build/tavrelorrin-command-server node --test tests/browser/pre-import.browser.test.mjs
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { assertKeyboardReachable, assertNoSeriousAxeViolations, patience, startHarness } from './harness.mjs';
import { assertOnlyMainScrolls, generateData, importStockCsv, openRoute, recordCommand, waitForCalls } from './generated-data.mjs';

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

const sidebarButton = (page) =>
  page.getByRole('navigation', { name: '主要ナビゲーション' }).getByRole('button', { name: /事前インポート/ });
const saveButton = (page) => page.getByRole('button', { name: '設定を保存' });

async function openScreen(options) {
  const page = await openRoute(h, '事前インポート', options);
  await page.getByRole('heading', { name: '発注リスト作成前に必要なマスターと現在庫を準備します' }).waitFor();
  return page;
}

async function readyFlags(page) {
  await page.getByTestId('todo-item').first().waitFor();
  return page.getByTestId('todo-item').evaluateAll((items) => items.map((item) => item.dataset.ready === 'true'));
}

async function expectBadge(page, count) {
  const button = sidebarButton(page);
  if (count === 0) {
    await page.waitForFunction(() => ![...document.querySelectorAll('nav button')].some((b) => b.textContent.includes('未完了')));
  } else {
    await button.getByText(`未完了${count}`).waitFor();
  }
}

describe('readiness', () => {
  test('goes from 3 missing to none as the drug master, the HOT master and a stock CSV are added', async () => {
    h.resetData();
    await h.seedConsent();
    const page = await openScreen();
    await expectBadge(page, 3);
    assert.deepEqual(await readyFlags(page), [false, false, false]);
    assert.equal(await saveButton(page).isDisabled(), true);
    await page.getByTestId('hot-guidance').waitFor();
    await assertNoSeriousAxeViolations(page);
    await assertOnlyMainScrolls(page, 'pre-import, nothing prepared');
    await h.screenshot(page, 'pre-import-empty');

    // The drug master: the item and the badge follow the saved settings only.
    h.host.queueOpen(data.drugMasterZip);
    await page.getByRole('button', { name: 'ZIP/CSVを選択' }).click();
    await page.getByRole('textbox', { name: '選択中のマスター' }).and(page.locator('[value$=".zip"]')).waitFor();
    assert.deepEqual(await readyFlags(page), [false, false, false]);
    await expectBadge(page, 3);
    assert.equal(await saveButton(page).isDisabled(), false);
    await saveButton(page).click();
    await expectBadge(page, 2);
    await page.getByTestId('todo-item').first().getByText(/^選択保存日: \d{4}\/\d{2}\/\d{2} \d{1,2}:\d{2}$/).waitFor();
    assert.deepEqual(await readyFlags(page), [true, false, false]);
    await page.waitForFunction(() => {
      // Off, or kept focused and said to be unavailable.
      const save = document.querySelector('header button[type="submit"]');
      return save?.disabled || save?.getAttribute('aria-disabled') === 'true';
    });
    const saved = await h.command('get_settings');
    assert.equal(saved.drugMasterPath, data.drugMasterZip);
    assert.match(saved.drugMasterImportedAt, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);

    // The plain edition of the HOT master has no 25th column: every row is skipped.
    h.host.queueOpen(data.plainHotFile());
    await page.getByRole('button', { name: 'HOTファイルを選択' }).click();
    await page.getByTestId('hot-error').getByText('HOTコードマスターから有効な行を取得できませんでした。').waitFor();
    assert.equal(await page.getByTestId('hot-preview').count(), 0);
    assert.equal(await page.getByTestId('hot-file-name').textContent(), '未選択');

    // The edition with sales package unit codes, in a ZIP.
    h.host.queueOpen(data.hotZip);
    await page.getByRole('button', { name: 'HOTファイルを選択' }).click();
    const preview = page.getByTestId('hot-preview');
    await preview.waitFor();
    assert.equal(await page.getByTestId('hot-error').count(), 0);
    assert.equal(await page.getByTestId('hot-file-name').textContent(), 'h20260531_h.zip');
    const tiles = await preview.locator('.grid > div').evaluateAll((els) => els.map((el) => el.innerText.replace(/\s+/g, ' ')));
    assert.equal(tiles[0], '文字コード cp932');
    assert.equal(tiles[1], `読み込み元 ${data.manifest.packageMaster.member}`);
    assert.equal(tiles[2], `HOT行数 ${data.hotRows.toLocaleString('ja-JP')}行`);
    assert.match(tiles[3], /^販売包装単位コード [\d,]+件$/);
    const table = page.getByRole('table', { name: 'HOTコードマスタープレビュー' });
    assert.deepEqual(await table.locator('thead th').allTextContents(), ['販売名', 'YJ/個別', 'レセ電', '包装', '販売包装単位コード']);
    assert.equal(await table.locator('tbody tr').count(), Math.min(10, data.hotRows));
    await expectBadge(page, 2);
    await h.screenshot(page, 'pre-import-hot-preview');

    await page.getByRole('button', { name: 'このHOTマスターを保存' }).click();
    const result = page.getByTestId('hot-import-result');
    await result.waitFor();
    // A success is news, not an alert; neither are the boxes of fixed information.
    assert.equal(await result.getAttribute('role'), 'status');
    assert.equal(await page.getByRole('alert').count(), 0);
    const stored = await h.command('get_hot_code_master_summary_command');
    assert.equal(
      await result.locator('div').last().textContent(),
      `h20260531_h.zip から ${stored.entryCount.toLocaleString('ja-JP')} 行を保存しました。 販売包装単位コードは ${stored.salesPackageUnitCodeCount.toLocaleString('ja-JP')} 件です。`,
    );
    await page.getByTestId('hot-stored').waitFor();
    assert.equal(await page.getByTestId('hot-guidance').count(), 0);
    assert.equal(await page.getByRole('button', { name: 'MEDISページを開く' }).count(), 0);
    assert.equal(await preview.count(), 1, 'the preview stays after saving');
    await expectBadge(page, 1);
    assert.deepEqual(await readyFlags(page), [true, true, false]);

    // A stock CSV through the embedded panel.
    h.host.queueOpen(data.stock.codes.path);
    await page.getByRole('button', { name: '現在庫CSVファイルを選択' }).click();
    await page.getByRole('button', { name: 'インポート', exact: true }).click();
    await page.getByTestId('stock-import-result').waitFor();
    assert.equal(await page.getByTestId('stock-import-result').getAttribute('role'), 'status');
    assert.equal(await page.getByRole('alert').count(), 0);
    await expectBadge(page, 0);
    assert.deepEqual(await readyFlags(page), [true, true, true]);
    await page.getByTestId('todo-item').nth(2).getByText(/^最新インポート日: .+ \/ 保存1件$/).waitFor();
    await assertOnlyMainScrolls(page, 'pre-import, everything prepared');
    await assertNoSeriousAxeViolations(page);
    await h.screenshot(page, 'pre-import-ready');

    // Deleting the only snapshot reports the stock as missing again.
    h.host.queueConfirm(true);
    await page.getByRole('button', { name: '現在庫データを削除' }).click();
    await page.getByText('保存済み現在庫データはありません。').waitFor();
    await expectBadge(page, 1);
  });

  test('the HOT links show their own texts when they cannot be opened', async () => {
    h.resetData();
    await h.seedConsent();
    const failing = () => ({ ok: false, value: { code: 'OUTPUT_WRITE_FAILED', message: 'open failed' } });
    let calls;
    const page = await openScreen({
      setup: async (context) => {
        calls = {
          page: await recordCommand(context, h.base, 'open_hot_code_download_page', { answer: failing }),
          zip: await recordCommand(context, h.base, 'open_hot_code_zip_download', { answer: failing }),
          drug: await recordCommand(context, h.base, 'open_drug_master_download_page', { answer: failing }),
        };
      },
    });
    await page.getByRole('button', { name: 'MEDISページを開く' }).click();
    await page.getByText('MEDIS HOTコードマスターのページを開けませんでした。表示されているURLをブラウザで開いてください。').waitFor();
    await page.getByRole('button', { name: 'ZIP版を開く' }).click();
    await page.getByText('HOTコードマスターZIPを開けませんでした。表示されているURLをブラウザで開いてください。').waitFor();
    assert.equal(await page.getByText('MEDIS HOTコードマスターのページを開けませんでした。', { exact: false }).count(), 0);
    await page.getByRole('button', { name: '公式ダウンロードページを開く' }).click();
    await page.getByText('公式ダウンロードページを開けませんでした。ブラウザでURLを開いてください。').waitFor();
    await waitForCalls(calls.drug, 1);
    assert.deepEqual([calls.page.length, calls.zip.length], [1, 1]);
    for (const url of ['https://www2.medis.or.jp/hcode/', 'https://www2.medis.or.jp/hcode/moto_data/h20260531_h.zip']) {
      await page.getByText(url, { exact: true }).waitFor();
    }
  });
});

// The drug master path, the HOT code master and a stock snapshot, all stored.
async function prepareEverything() {
  await h.seedSettings({ drugMasterPath: data.drugMasterZip });
  await h.command('import_hot_code_master_command', { filePath: data.hotZip });
  await importStockCsv(h, data.stock.codes.path, '2026-12-01');
}

// Notes in the page every time the side bar holds a badge, however briefly.
function watchBadge() {
  window.__badgesSeen = [];
  new MutationObserver(() => {
    const text = document.querySelector('nav')?.textContent ?? '';
    const badge = text.match(/未完了\d+/);
    if (badge) window.__badgesSeen.push(badge[0]);
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 100))));

describe('the badge follows the newest reads', () => {
  test('on a prepared pharmacy it never shows while a read of the master is under way, at start-up or on the pre-import screen', async () => {
    h.resetData();
    await h.seedConsent();
    await prepareEverything();
    const held = [];
    const page = await h.openApp({
      setup: async (context) => {
        await context.addInitScript(watchBadge);
        await context.route(`${h.base}/__command/get_hot_code_master_summary_command`, async (route) => {
          await new Promise((release) => held.push(release));
          await route.continue();
        });
      },
    });
    const summaryAnswered = () => page.waitForResponse((r) => r.url().endsWith('/__command/get_hot_code_master_summary_command'));
    // The start-up read of the master is held; the settings and the stock answer.
    await waitForCalls(held, 1);
    await page.getByTestId('first-run').waitFor();
    await settle(page);
    assert.deepEqual(await page.evaluate(() => window.__badgesSeen), []);
    const startupAnswer = summaryAnswered();
    held[0]();
    await startupAnswer;

    // The screen reads the master again and is held, while its snapshot lists
    // (the screen's and the stock panel's) answer.
    await sidebarButton(page).click();
    await waitForCalls(held, 2);
    await page.getByTestId('stock-snapshot').waitFor();
    await settle(page);
    assert.deepEqual(await page.evaluate(() => window.__badgesSeen), []);

    held[1]();
    assert.deepEqual(await readyFlags(page), [true, true, true]);
    await page.getByTestId('hot-stored').waitFor();
    await settle(page);
    assert.deepEqual(await page.evaluate(() => window.__badgesSeen), []);
  });

  test('a snapshot list read again by the cockpit counts the stock deleted since; an older answer arriving later does not undo it', async () => {
    h.resetData();
    await h.seedConsent();
    await prepareEverything();
    // The first snapshot list is read while the snapshot is stored, and its
    // answer is held back until the test lets it go.
    let fetched = false;
    let release;
    const released = new Promise((resolve) => (release = resolve));
    let first = true;
    const page = await h.openApp({
      setup: (context) =>
        context.route(`${h.base}/__command/get_stock_snapshots`, async (route) => {
          if (!first) return route.continue();
          first = false;
          const response = await route.fetch();
          fetched = true;
          await released;
          await route.fulfill({ response });
        }),
    });
    await page.getByTestId('first-run').waitFor();
    await waitForCalls(() => (fetched ? [1] : []), 1);
    const [{ stockSnapshotId }] = await h.command('get_stock_snapshots');
    await h.command('delete_stock_snapshot_command', { id: stockSnapshotId });

    await page.getByRole('button', { name: '再読み込み' }).click();
    await sidebarButton(page).getByText('未完了1', { exact: true }).waitFor();
    const late = page.waitForResponse((r) => r.url().endsWith('/__command/get_stock_snapshots'));
    release();
    await late;
    await settle(page);
    assert.equal(await sidebarButton(page).getByText(/^未完了\d+$/).textContent(), '未完了1');
  });
});

describe('settings', () => {
  test('decimal places 0 to 4 only, blank addresses saved as null, each save enabled only by a change', async () => {
    h.resetData();
    await h.seedConsent();
    const page = await openScreen();
    const decimals = page.getByRole('spinbutton', { name: '小数点桁数' });
    const adopted = page.getByRole('textbox', { name: '採用薬CSV取り込み先URL' });
    const deadStock = page.getByRole('textbox', { name: 'デッドストック候補CSV取り込み先URL' });
    assert.equal(await decimals.inputValue(), '2');
    assert.equal(await adopted.getAttribute('placeholder'), 'https://www.kardona.jp/pharmacies/adopted_medicines#csv-import');
    assert.equal(
      await deadStock.getAttribute('placeholder'),
      'https://www.kardona.jp/pharmacies/medicines#dead-stock-candidate-import',
    );

    const saves = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/__command/update_settings')) saves.push(JSON.parse(request.postData()));
    });
    for (const value of ['5', '', '-1', '1.5']) {
      await decimals.fill(value);
      assert.equal(await saveButton(page).isDisabled(), false, `"${value}" is a change`);
      await saveButton(page).click();
      await page.waitForTimeout(200);
      assert.equal(saves.length, 0, `"${value}" is not saved`);
    }
    await decimals.fill('4');
    await adopted.fill('   ');
    await deadStock.fill('  http://localhost:3000/pharmacies/medicines#dead-stock-candidate-import ');
    await page.getByRole('switch', { name: 'UTF-8 BOM付きCSV' }).click();
    await page.getByRole('switch', { name: '起動時にアップデート確認' }).press('Space');
    await saveButton(page).click();
    await page.waitForFunction(() => {
      // Off, or kept focused and said to be unavailable.
      const save = document.querySelector('header button[type="submit"]');
      return save?.disabled || save?.getAttribute('aria-disabled') === 'true';
    });
    assert.equal(saves.length, 1);
    const expected = {
      csvWithBom: false,
      includeQuantityStatsByDefault: false,
      decimalPlaces: 4,
      confirmOverwrite: true,
      checkUpdatesOnStartup: true,
      saveHistory: true,
      includeInputFileNamesInReport: true,
      drugMasterPath: null,
      drugMasterImportedAt: null,
      adoptedMedicineUploadUrl: null,
      deadStockCandidateUploadUrl: 'http://localhost:3000/pharmacies/medicines#dead-stock-candidate-import',
    };
    assert.deepEqual(saves[0], { settings: expected });
    assert.deepEqual(await storedSettings((settings) => settings.decimalPlaces === 4), expected);
    // The form takes the stored values once the save's answer arrives, which
    // can come after the store is written.
    await page.waitForFunction((input) => input.value === '', await adopted.elementHandle(), { timeout: patience });
    await decimals.fill('0');
    await assertKeyboardReachable(page, [
      '設定を保存',
      'ZIP/CSVを選択',
      '公式ダウンロードページを開く',
      'MEDISページを開く',
      'ZIP版を開く',
      'HOTファイルを選択',
      '現在庫CSVファイルを選択',
      '更新を確認',
    ]);
    await saveButton(page).click();
    await page.waitForFunction(() => {
      // Off, or kept focused and said to be unavailable.
      const save = document.querySelector('header button[type="submit"]');
      return save?.disabled || save?.getAttribute('aria-disabled') === 'true';
    });
    assert.equal((await storedSettings((settings) => settings.decimalPlaces === 0)).decimalPlaces, 0);
  });
});

// The stored settings once `holds` is true of them (or after 5 s): the save
// button is disabled while a save runs as well as after it, so the test waits
// for the store itself.
async function storedSettings(holds) {
  let settings;
  for (let i = 0; i < 100; ++i) {
    settings = await h.command('get_settings');
    if (holds(settings)) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  return settings;
}

// Holds the host's answers to update checks until the test lets them go.
function holdChecks() {
  const handle = h.host.handle.bind(h.host);
  let release;
  const released = new Promise((resolve) => (release = resolve));
  h.host.handle = async (page, operation, args) => {
    if (operation === 'updater:check') await released;
    return handle(page, operation, args);
  };
  return {
    release: () => release(),
    restore: () => {
      h.host.handle = handle;
    },
  };
}

describe('the online update', () => {
  const update = { version: '0.1.9', date: '2026-12-20', body: '<b>修正</b> 一覧\n- 発注CSVの列を修正', currentVersion: '0.1.8' };
  const message = (page) => page.getByTestId('update-message');

  test('checking, up to date, and the failure texts', async () => {
    h.resetData();
    await h.seedConsent();
    const page = await openScreen();
    const checkButton = page.getByRole('button', { name: '更新を確認' });
    const installButton = page.getByRole('button', { name: '更新をインストールして再起動' });
    assert.equal(await installButton.isDisabled(), true);

    const held = holdChecks();
    h.host.queueCheck(null);
    await checkButton.click();
    await page.waitForFunction(() => {
      const check = [...document.querySelectorAll('button')].find((b) => b.textContent === '更新を確認');
      return check?.disabled || check?.getAttribute('aria-disabled') === 'true';
    });
    assert.equal(await installButton.isDisabled(), true);
    assert.equal(await page.locator('button:has-text("更新を確認") svg.animate-spin').count(), 1);
    held.release();
    held.restore();
    await message(page).getByText('最新です', { exact: true }).waitFor();
    await message(page).getByText('利用可能な更新はありません。現在のバージョンが最新です。').waitFor();

    for (const [error, text] of [
      ['updater: not configured', 'アップデート設定がまだビルドに含まれていないため確認できません。リリースビルドでは公開feed設定と署名鍵が必要です。'],
      ['the request timed out', 'アップデートfeedに接続できませんでした。ネットワーク接続または公開feedのURLを確認してください。'],
      ['署名を確認できませんでした', '署名を確認できませんでした'],
      ['', 'アップデート確認でエラーが発生しました。'],
    ]) {
      h.host.queueCheck({ error });
      await checkButton.click();
      await message(page).getByText(text, { exact: true }).waitFor();
      await message(page).getByText('確認できませんでした', { exact: true }).waitFor();
      assert.match(await message(page).getAttribute('class'), /border-destructive/);
    }
  });

  test('an update: notes as text, download progress, install and restart; a failed install', async () => {
    h.resetData();
    await h.seedConsent();
    const page = await openScreen();
    h.host.queueCheck(update);
    await page.getByRole('button', { name: '更新を確認' }).click();
    await message(page).getByText('更新があります').waitFor();
    await message(page).getByText('新しいバージョン 0.1.9 が利用できます。').waitFor();
    const notes = page.getByTestId('release-notes');
    assert.equal(await notes.innerText(), update.body);
    assert.equal(await notes.locator('b').count(), 0, 'the notes are not markup');
    await sidebarButton(page).waitFor();
    await page.getByRole('button', { name: /v0\.1\.9 が利用できます/ }).waitFor();
    await assertNoSeriousAxeViolations(page);
    await h.screenshot(page, 'pre-import-update-available');

    h.host.queueInstall({
      events: [
        { event: 'Started', contentLength: 3 * 1048576 },
        { event: 'Progress', chunkLength: 1048576 },
        { event: 'Progress', chunkLength: 1572864 },
        { event: 'Finished' },
      ],
    });
    await page.getByRole('button', { name: '更新をインストールして再起動' }).click();
    await page.getByTestId('update-progress').getByText('ダウンロード: 2.5 MB / 3.0 MB').waitFor();
    // The restart follows the install's answer.
    for (const end = Date.now() + patience; h.host.restarts === 0 && Date.now() < end; ) await page.waitForTimeout(20);
    assert.equal(h.host.restarts, 1);
    await message(page).getByText('更新をダウンロードしてインストールしています。完了後にアプリを再起動します。').waitFor();

    // The window would restart now; a fresh one tries a download without an
    // announced size that breaks off.
    const next = await openScreen();
    h.host.queueCheck(update);
    await next.getByRole('button', { name: '更新を確認' }).click();
    await message(next).getByText('更新があります').waitFor();
    assert.equal(await next.getByTestId('update-progress').count(), 0);
    h.host.queueInstall({ events: [{ event: 'Started', contentLength: null }, { event: 'Progress', chunkLength: 500 }], error: 'network unreachable' });
    await next.getByRole('button', { name: '更新をインストールして再起動' }).click();
    await message(next).getByText('確認できませんでした').waitFor();
    await message(next)
      .getByText('アップデートfeedに接続できませんでした。ネットワーク接続または公開feedのURLを確認してください。')
      .waitFor();
    assert.equal(await next.getByTestId('update-progress').textContent(), 'ダウンロード: 500 B');
    assert.equal(h.host.restarts, 0);
  });

  test('opened from the start-up notice it checks again and can install', async () => {
    h.resetData();
    await h.seedConsent();
    await h.seedSettings({ checkUpdatesOnStartup: true });
    h.host.reset();
    h.host.queueCheck(update, update);
    const page = await h.openApp({ resetHost: false });
    await page.getByRole('heading', { name: '発注リスト作成前に必要なマスターと現在庫を準備します' }).waitFor();
    await message(page).getByText('新しいバージョン 0.1.9 が利用できます。').waitFor();
    const install = page.getByRole('button', { name: '更新をインストールして再起動' });
    await page.waitForFunction(
      () => [...document.querySelectorAll('button')].find((b) => b.textContent === '更新をインストールして再起動')?.disabled === false,
    );
    assert.equal(await install.isDisabled(), false);
    // The screen's own check may answer after the start-up one has enabled the button.
    const checks = () => h.host.calledOperations().filter((op) => op === 'updater:check').length;
    for (const end = Date.now() + patience; checks() < 2 && Date.now() < end; ) await page.waitForTimeout(20);
    assert.equal(checks(), 2);
  });
});
