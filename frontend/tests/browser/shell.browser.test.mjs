// The application shell once consent is given: the side bar's order and
// routes, the pre-import badge, the start-up update check and its button.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { APP_VERSION, assertKeyboardReachable, assertNoSeriousAxeViolations, startHarness } from './harness.mjs';

const ROUTES = ['週次在庫', '採用薬リスト', '履歴', '事前インポート', 'セキュリティ', 'QA', 'ヘルプ'];
const UPDATE = { version: '0.1.9', date: '2026-08-01T00:00:00Z', body: '不具合を修正しました。', currentVersion: '0.1.8' };

let h;
let files;
before(async () => {
  h = await startHarness();
  files = mkdtempSync(join(tmpdir(), 'tavrel-shell-files-'));
});
after(async () => {
  await h?.close();
  if (files) rmSync(files, { recursive: true, force: true });
});
beforeEach(async () => {
  h.resetData();
  await h.seedConsent();
});

const nav = (page) => page.getByRole('navigation', { name: '主要ナビゲーション' });
const navButton = (page, label) => nav(page).getByRole('button', { name: new RegExp(`^${label}`) });
// The first heading of each route's screen; a screen not built yet shows its label.
const SCREEN_HEADINGS = {
  採用薬リスト: 'レセプトデータを端末内で安全に匿名化し、採用薬CSVを作成します',
  履歴: '直近の採用薬リスト作成履歴',
  事前インポート: '発注リスト作成前に必要なマスターと現在庫を準備します',
  セキュリティ: 'レセプトデータを端末内で扱うための設計',
  QA: 'よくある質問',
  ヘルプ: 'TavrelOrrin の使い方',
};
const heading = (page, label) =>
  page.getByRole('main').getByRole('heading', { level: 1, name: SCREEN_HEADINGS[label] ?? label });
// The side bar's update button (the pre-import screen has update buttons of its own).
const sidebarUpdate = (page) => page.locator('aside').getByRole('button', { name: /^更新/ });

async function openShell() {
  const page = await h.openApp();
  await nav(page).waitFor();
  return page;
}

// A package master with one row and a stock snapshot with one line, through
// the real import commands.
async function importMasters() {
  const hot = join(files, 'hot.csv');
  writeFileSync(
    hot,
    [
      '基準番号（ＨＯＴコード）,処方用番号（ＨＯＴ７）,会社識別用番号,調剤用番号,物流用番号,ＪＡＮコード,薬価基準収載医薬品コード,個別医薬品コード,レセプト電算処理システムコード（１）,レセプト電算処理システムコード（２）,告示名称,販売名,レセプト電算処理システム医薬品名,規格単位,包装形態,包装単位数,包装単位単位,包装総量数,包装総量単位,区分,製造会社,販売会社,更新区分,更新年月日,販売包装単位コード',
      '1234567010101,1234567,01,01,01,4987123456781,2171022F1020,2171022F1020,620000001,,アムロジピン錠５ｍｇ,アムロジピン錠５ｍｇ「テスト」,アムロジピン錠５ｍｇ「テスト」,５ｍｇ１錠,ＰＴＰ,10,錠,100,錠,内,テスト製薬,テスト製薬,1,20250101,14987123456788',
      '',
    ].join('\r\n'),
  );
  await h.command('import_hot_code_master_command', { filePath: hot });
  const stock = join(files, 'stock.csv');
  writeFileSync(stock, '薬品名,在庫数,単位\nアムロジピン錠5mg,100,錠\n');
  const none = {
    yjCode: null, receiptCode: null, dosageForm: null, genericName: null, stockValue: null,
    supplier: null, shelfLocation: null, lastStockDate: null,
  };
  await h.command('import_stock_snapshot_command', {
    request: {
      filePath: stock,
      stockAsOfDate: null,
      mappingId: null,
      columnMapping: { drugName: '薬品名', currentStockQuantity: '在庫数', stockUnit: '単位', ...none },
    },
  });
  await h.seedSettings({ drugMasterPath: join(files, 'y.csv') });
}

describe('the side bar', () => {
  test('lists the seven routes in order and shows each one\'s screen, the weekly cockpit first', async () => {
    const page = await openShell();
    const labels = (await nav(page).getByRole('button').allTextContents()).map((t) => t.replace(/未完了\d+$/, ''));
    assert.deepEqual(labels, ROUTES);
    await heading(page, '週次在庫').waitFor();
    assert.equal(await navButton(page, '週次在庫').getAttribute('aria-current'), 'page');
    for (const label of ROUTES) {
      await navButton(page, label).click();
      await heading(page, label).waitFor();
      assert.equal(await navButton(page, label).getAttribute('aria-current'), 'page');
      assert.equal(await nav(page).locator('[aria-current="page"]').count(), 1);
    }
    assert.equal(await page.getByText('レセプトデータは端末内でのみ処理されます。', { exact: true }).count(), 1);
    assert.equal(await page.getByText(`v${APP_VERSION}`, { exact: true }).count(), 1);
    await h.screenshot(page, 'shell-help');
  });

  test('the side bar shows while the weekly cockpit\'s code is still on its way', async () => {
    let release;
    const released = new Promise((resolve) => {
      release = resolve;
    });
    const page = await h.openApp({
      setup: async (context) => {
        await context.route(/\/assets\/weekly-cockpit-screen-[^/]+\.js$/, async (route) => {
          await released;
          await route.continue();
        });
      },
    });
    await nav(page).waitFor();
    assert.equal(await navButton(page, '週次在庫').getAttribute('aria-current'), 'page');
    assert.equal(await heading(page, '週次在庫').count(), 0);
    release();
    await heading(page, '週次在庫').waitFor();
  });

  test('a fresh profile shows the pre-import badge with 3 missing', async () => {
    const page = await openShell();
    const badge = navButton(page, '事前インポート').getByText(/^未完了\d+$/);
    await badge.waitFor();
    assert.equal(await badge.textContent(), '未完了3');
    await h.screenshot(page, 'shell-fresh');
  });

  test('with the drug master path, the package master and a stock snapshot there is no badge', async () => {
    await importMasters();
    const page = await openShell();
    await heading(page, '週次在庫').waitFor();
    // Readiness is loaded after consent: look once it has arrived.
    await h.waitForCommand(page, 'get_stock_snapshots');
    await h.waitForCommand(page, 'get_hot_code_master_summary_command');
    assert.equal(await navButton(page, '事前インポート').textContent(), '事前インポート');
  });

  test('one missing item shows the count 1', async () => {
    await importMasters();
    await h.seedSettings({ drugMasterPath: null });
    const page = await openShell();
    const badge = navButton(page, '事前インポート').getByText(/^未完了\d+$/);
    await badge.waitFor();
    assert.equal(await badge.textContent(), '未完了1');
  });

  test('passes axe-core, and every route is reached with the keyboard', async () => {
    const page = await openShell();
    await navButton(page, '事前インポート').getByText(/^未完了/).waitFor();
    await assertNoSeriousAxeViolations(page);
    await assertKeyboardReachable(page, ROUTES);
    // Enter on a focused route button opens its screen.
    await navButton(page, 'ヘルプ').focus();
    await page.keyboard.press('Enter');
    await heading(page, 'ヘルプ').waitFor();
    assert.deepEqual(h.policyViolations, []);
    assert.deepEqual(h.pageErrors, []);
  });
});

describe('layout', () => {
  test('on paper the side bar and print-hidden parts are gone and the main area is not clipped', async () => {
    const page = await openShell();
    await page.evaluate(() => {
      const hidden = document.createElement('p');
      hidden.className = 'qz-print-hide';
      hidden.textContent = 'print-hidden';
      document.querySelector('main').append(hidden);
    });
    await page.emulateMedia({ media: 'print' });
    assert.equal(await nav(page).isVisible(), false);
    assert.equal(await page.getByText('print-hidden').isVisible(), false);
    const main = await page.evaluate(() => {
      const style = getComputedStyle(document.querySelector('main'));
      return { overflowY: style.overflowY, background: getComputedStyle(document.body).backgroundColor };
    });
    assert.deepEqual(main, { overflowY: 'visible', background: 'rgb(255, 255, 255)' });
    await page.emulateMedia({ media: 'screen' });
    assert.equal(await nav(page).isVisible(), true);
  });

  test('nothing overflows sideways at the smallest window, 1024 by 720', async () => {
    const page = await openShell();
    await page.setViewportSize({ width: 1024, height: 720 });
    await navButton(page, '事前インポート').getByText(/^未完了/).waitFor();
    const widths = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, nav: document.querySelector('nav').scrollWidth }));
    assert.deepEqual(widths, { page: 1024, nav: 248 - 1 });
    // The badge sits on the same line as its label.
    const box = await navButton(page, '事前インポート').boundingBox();
    assert.ok(box.height <= 48, `the pre-import button is ${box.height} px high`);
    h.resetData();
    const consent = await h.openApp();
    await consent.setViewportSize({ width: 1024, height: 720 });
    await consent.getByRole('button', { name: '同意しない' }).waitFor();
    assert.equal(await consent.evaluate(() => document.documentElement.scrollWidth), 1024);
    await h.screenshot(consent, 'consent-1024');
  });
});

describe('the start-up update check', () => {
  test('is not made while the setting is off', async () => {
    h.host.queueCheck(UPDATE);
    const page = await openShell();
    await h.waitForCommand(page, 'get_settings');
    await h.waitForCommand(page, 'get_stock_snapshots');
    assert.equal(h.host.calledOperations().includes('updater:check'), false);
  });

  test('finding 0.1.9 opens the pre-import screen and shows the update button', async () => {
    await h.seedSettings({ checkUpdatesOnStartup: true });
    const page = await h.openApp({ setup: async () => h.host.queueCheck(UPDATE, UPDATE) });
    await heading(page, '事前インポート').waitFor();
    assert.equal(await navButton(page, '事前インポート').getAttribute('aria-current'), 'page');
    const update = sidebarUpdate(page);
    await update.waitFor();
    assert.equal((await update.textContent()).trim(), '更新v0.1.9 が利用できます');
    // The start-up check, then the pre-import screen's own when it opens with the notice.
    await page.getByTestId('update-message').getByText('更新があります').waitFor();
    assert.deepEqual(h.host.calls.filter((c) => c.operation === 'updater:check'), [
      { operation: 'updater:check', args: { timeoutMs: 10000 } },
      { operation: 'updater:check', args: { timeoutMs: 10000 } },
    ]);
    await navButton(page, '履歴').click();
    await heading(page, '履歴').waitFor();
    await update.click();
    await heading(page, '事前インポート').waitFor();
    await assertNoSeriousAxeViolations(page);
    await h.screenshot(page, 'shell-update');
  });

  for (const [label, answer] of [
    ['no newer version shows nothing', null],
    ['a failed check shows nothing', { error: 'updater: request timed out' }],
  ]) {
    test(label, async () => {
      await h.seedSettings({ checkUpdatesOnStartup: true });
      const page = await h.openApp({ setup: async () => h.host.queueCheck(answer) });
      await h.host.waitForCall('updater:check');
      // Let the answer reach the page and any re-render finish.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 200))));
      assert.equal(await sidebarUpdate(page).count(), 0);
      await heading(page, '週次在庫').waitFor();
      // Nothing but the cockpit's own notice that no weekly run exists yet, which is no alert.
      await page.getByTestId('first-run').waitFor();
      assert.equal(await page.getByRole('alert').count(), 0);
    });
  }

  test('waits for consent, then checks once it is recorded', async () => {
    h.resetData();
    await h.seedSettings({ checkUpdatesOnStartup: true });
    const page = await h.openApp({ setup: async () => h.host.queueCheck(UPDATE, UPDATE) });
    await page.getByRole('button', { name: '同意して開始する' }).waitFor();
    assert.equal(h.host.calledOperations().includes('updater:check'), false);
    await page.getByRole('checkbox').click();
    await page.getByRole('button', { name: '同意して開始する' }).click();
    await sidebarUpdate(page).waitFor();
    await heading(page, '事前インポート').waitFor();
  });
});

describe('the updater client on the emulated host', () => {
  const install = (page) =>
    page.evaluate(async () => {
      const { installAppUpdate, updateErrorText } = await import('/__test__/lib/updater.js');
      const progress = [];
      const update = { version: '0.1.9', date: null, body: null, currentVersion: '0.1.8' };
      try {
        await installAppUpdate(update, (p) => progress.push([p.downloadedBytes, p.totalBytes]));
        return { progress };
      } catch (error) {
        return { progress, error: updateErrorText(error) };
      }
    });

  test('reports the download progress, then restarts', async () => {
    h.serveFrontendModules(['lib/bridge.ts', 'lib/host.ts', 'lib/updater-host.ts', 'lib/updater.ts']);
    const page = await openShell();
    h.host.queueInstall({
      events: [
        { event: 'Started', contentLength: 1000 },
        { event: 'Progress', chunkLength: 600 },
        { event: 'Progress', chunkLength: 400 },
        { event: 'Finished' },
      ],
    });
    assert.deepEqual(await install(page), { progress: [[0, 1000], [600, 1000], [1000, 1000], [1000, 1000]] });
    assert.equal(h.host.restarts, 1);
  });

  test('a failed download shows the feed text and does not restart', async () => {
    h.serveFrontendModules(['lib/bridge.ts', 'lib/host.ts', 'lib/updater-host.ts', 'lib/updater.ts']);
    const page = await openShell();
    h.host.queueInstall({ events: [{ event: 'Started', contentLength: null }], error: 'download timed out' });
    assert.deepEqual(await install(page), {
      progress: [[0, null]],
      error: 'アップデートfeedに接続できませんでした。ネットワーク接続または公開feedのURLを確認してください。',
    });
    assert.equal(h.host.restarts, 0);
  });
});
