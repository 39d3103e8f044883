// A failed action's message is in view where the pharmacist acted, without
// scrolling: the screen's error box, or the one beside the part of the screen
// that acted, comes into view together with the control used, which keeps the
// focus (a refused decision on a row is marked on the row itself), at the
// window's sizes and with the screens' lists at their longest. Failures are
// real where the chosen folder or the data folder can be made to fail, and
// injected where they cannot.
//
//   COMMAND_SERVER=build/tavrelorrin-command-server node --test tests/browser/failures-in-view.browser.test.mjs
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { patience, startHarness } from './harness.mjs';
import { openRoute, recordCommand } from './generated-data.mjs';
import { approveRows, builtTools, deadStockClock, makeWeeklyRun } from './weeklyRun.mjs';

const SIZES = [
  { width: 1240, height: 820 },
  { width: 1024, height: 720 },
];
const NO_STOCK = '現在庫CSVが未インポートです。事前インポートで現在庫CSVを取り込んでください。';
const DIALOG_FAILED = 'ファイル選択画面を開けませんでした。';

let h;
let work;

before(async () => {
  h = await startHarness({ viewport: SIZES[1] });
  work = mkdtempSync(join(tmpdir(), 'tavrel-failures-in-view-'));
});

after(async () => {
  await h?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

const errorBox = (page) => page.getByTestId('error-box');

// Where the element lies against the part of the main area (the one part of
// the window that scrolls) the window shows.
function placeOf(locator) {
  return locator.evaluate((element) => {
    const box = element.getBoundingClientRect();
    const main = element.closest('main').getBoundingClientRect();
    const top = Math.max(main.top, 0);
    const bottom = Math.min(main.bottom, window.innerHeight);
    if (box.height > 0 && box.top >= top - 0.5 && box.bottom <= bottom + 0.5) return 'in view';
    if (box.bottom <= top) return 'above';
    if (box.top >= bottom) return 'below';
    return 'partly in view';
  });
}

// The page brings it into view by itself (smoothly, so it may take a moment);
// the test never scrolls meanwhile.
async function assertComesIntoView(locator, what) {
  const deadline = Date.now() + patience;
  let place;
  while ((place = await placeOf(locator)) !== 'in view') {
    assert.ok(Date.now() < deadline, `${what}: stays ${place} the window`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

function scrollMainTo(page, top) {
  return page.locator('main').evaluate((main, y) => main.scrollTo({ top: y, behavior: 'instant' }), top);
}

describe('a refused weekly run with six claims files selected', () => {
  test('its message comes into view at both sizes, again on the next click, at once with reduced motion, and the focus stays on the button', async () => {
    h.resetData();
    await h.seedConsent();
    const folder = join(work, 'claims');
    mkdirSync(folder, { recursive: true });
    const claims = [1, 2, 3, 4, 5, 6].map((n) => join(folder, `調剤レセプト_2026${String(n).padStart(2, '0')}.cyo`));
    for (const path of claims) writeFileSync(path, '');

    for (const size of SIZES) {
      const page = await h.openApp();
      await page.setViewportSize(size);
      await page.getByTestId('first-run').waitFor();
      h.host.queueOpen(claims);
      await page.getByRole('group', { name: '月初から当日までの累積.cyo' }).getByRole('button', { name: 'ファイルを選択' }).first().click();
      await page.getByTestId('receipt-file-count').getByText('6件選択中').waitFor();
      // The run conditions open between the button and the box, as in the window where it was seen.
      await page.locator('summary', { hasText: '詳細条件' }).click();
      await page.getByLabel('開始日', { exact: true }).waitFor();
      const runButton = page.getByRole('button', { name: '週次更新を実行' });
      const box = errorBox(page);

      await scrollMainTo(page, 0);
      await runButton.click();
      await box.getByText(NO_STOCK, { exact: true }).waitFor();
      await assertComesIntoView(box, `${size.width}x${size.height}, first click`);
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), '週次更新を実行', 'the focus stays on the button');
      assert.equal(await placeOf(runButton), 'in view', `${size.width}: the button stays in view with the message`);
      await h.screenshot(page, `failure-in-view-run-refused-${size.width}`);

      // With the button at the window's top the box above it is out of sight; the same refusal brings both in view.
      const buttonAtTop = () => runButton.evaluate((element) => element.scrollIntoView({ block: 'start', behavior: 'instant' }));
      await buttonAtTop();
      assert.equal(await placeOf(box), 'above', `${size.width}: the box lies above the window`);
      await runButton.click();
      await assertComesIntoView(box, `${size.width}x${size.height}, same refusal again`);
      assert.equal(await placeOf(runButton), 'in view', `${size.width}: the button stays in view, again`);

      // With less motion asked for, the box is in view the moment it is drawn.
      await page.emulateMedia({ reducedMotion: 'reduce' });
      await buttonAtTop();
      const inViewWhenDrawn = page.evaluate(
        () =>
          new Promise((resolve) => {
            const old = document.querySelector('[data-testid="error-box"]');
            const observer = new MutationObserver(() => {
              const drawn = document.querySelector('[data-testid="error-box"]');
              if (!drawn || drawn === old) return;
              observer.disconnect();
              const box = drawn.getBoundingClientRect();
              const main = document.querySelector('main').getBoundingClientRect();
              resolve(box.top >= main.top && box.bottom <= Math.min(main.bottom, window.innerHeight));
            });
            observer.observe(document.querySelector('main'), { childList: true, subtree: true });
          }),
      );
      await runButton.click();
      assert.equal(await inViewWhenDrawn, true, `${size.width}: with reduced motion the box is in view when drawn`);
    }
  });
});

describe('every other action that fails, at 1024x720 with the longest lists', () => {
  let run;
  let manifest;
  let deadStockNow;
  const dataFile = (relative) => join(work, 'data', relative);
  // A plain file chosen as the output folder: nothing can be written into it.
  const notAFolder = () => join(work, 'not-a-folder');
  // Stores made to fail during a case, put back after it.
  let putBack = [];

  before(() => {
    h.resetData();
    // Monthly datasets: several saved datasets, and dead-stock candidates for the run.
    run = makeWeeklyRun({
      ...builtTools(),
      dataHome: h.dataHome,
      work,
      monthlyDatasets: true,
    });
    manifest = JSON.parse(readFileSync(dataFile('manifest.json'), 'utf8'));
    writeFileSync(notAFolder(), 'a file, not a folder');
    // Some "no action" drugs moved to "order now" and left pending, for bulk approval.
    const file = join(h.appDataDir, 'weekly_cockpit', `${run.id}.json`);
    const stored = JSON.parse(readFileSync(file, 'utf8'));
    const moved = stored.rows.filter((r) => r.group === 'no_action').slice(0, 8);
    assert.equal(moved.length, 8, 'the run has drugs needing no action');
    for (const row of moved) Object.assign(row, { group: 'order_now', decision: { ...row.decision, status: 'pending' } });
    stored.summary = { ...stored.summary, orderNowCount: stored.summary.orderNowCount + 8, noActionCount: stored.summary.noActionCount - 8 };
    writeFileSync(file, JSON.stringify(stored, null, 2));
    deadStockNow = deadStockClock(run);
  });

  before(async () => {
    run = await h.command('get_latest_weekly_cockpit');
    // Approved lines for the exports, and an adopted-drug export for the history.
    const approved = run.rows.filter((r) => r.group === 'needs_review').slice(0, 3);
    await approveRows(h, run.id, approved);
    const out = join(work, 'exports');
    mkdirSync(out, { recursive: true });
    const [dataset] = await h.command('get_receipt_datasets');
    await h.command('anonymize_and_export_market_csv', {
      filePaths: [],
      sourceKind: 'auto',
      outputDir: out,
      includeQuantityStats: false,
      csvWithBom: true,
      drugMasterPath: null,
      savedDatasetIds: [dataset.id],
    });
  });

  // A plain file where the store's folder belongs: writing into the store fails.
  function blockStore(name) {
    const path = join(h.appDataDir, name);
    const aside = `${path}.aside`;
    if (existsSync(path)) renameSync(path, aside);
    writeFileSync(path, 'not a folder');
    putBack.push(() => {
      rmSync(path, { force: true });
      if (existsSync(aside)) renameSync(aside, path);
    });
  }

  // The control at the top of the window, as a pharmacist working down the
  // screen reaches it, then clicked.
  async function clickFromTop(control) {
    await control.evaluate((element) => element.scrollIntoView({ block: 'start', behavior: 'instant' }));
    await control.click();
    return { control };
  }

  const groupRows = (group) => run.rows.filter((r) => r.group === group);
  const TABS = { order_now: '今すぐ発注', needs_review: '確認が必要' };
  // The larger of the two open groups.
  const longest = () => (groupRows('needs_review').length >= groupRows('order_now').length ? 'needs_review' : 'order_now');

  async function openCockpit(setup) {
    const page = await h.openApp({ setup });
    await page.getByRole('tablist', { name: '週次在庫の分類' }).waitFor();
    return page;
  }

  // The group's tab with every row drawn: the screen at its longest.
  async function showAllRows(page, group) {
    await page.getByRole('tab', { name: new RegExp(`^${TABS[group]}`) }).click();
    const rows = page.getByTestId('decision-row');
    await rows.first().waitFor();
    while ((await rows.count()) < groupRows(group).length) {
      const shown = await rows.count();
      await page.locator('main').evaluate((main) => main.scrollTo({ top: main.scrollHeight, behavior: 'instant' }));
      await page.waitForFunction((n) => document.querySelectorAll('[data-testid="decision-row"]').length > n, shown);
    }
    return rows;
  }

  async function openSettings(setup) {
    const page = await openRoute(h, '事前インポート', { setup });
    await page.getByTestId('stock-snapshot').first().waitFor();
    await page.getByTestId('hot-stored').waitFor();
    return page;
  }

  // The stock panel with the run's stock CSV previewed.
  async function previewStock(page) {
    h.host.queueOpen(dataFile(manifest.stock.csv));
    await page.getByRole('button', { name: '現在庫CSVファイルを選択' }).click();
    await page.getByRole('button', { name: 'インポート', exact: true }).and(page.locator(':enabled')).waitFor();
  }

  // A button of the reset section, with the rows at their longest, its
  // question answered yes.
  async function confirmReset(page, button) {
    await showAllRows(page, longest());
    await page.locator('summary', { hasText: 'データのリセット' }).click();
    h.host.queueConfirm(true);
    return clickFromTop(page.getByRole('button', { name: button }));
  }

  // name, the screen opened (with `setup` for the page's context), the
  // action (answering the control used, and the box beside it if not the
  // screen's), the box that must show the message, and the message: the named
  // command's failure (injected with `inject`) or a fixed text.
  const CASES = [
    {
      name: 'cockpit: the order CSV into a folder that cannot be written',
      open: openCockpit,
      act: async (page) => {
        await showAllRows(page, longest());
        h.host.queueOpen(notAFolder());
        return clickFromTop(page.getByTestId('export-box').getByRole('button', { name: 'CSV' }));
      },
      command: 'export_weekly_cockpit_csv',
    },
    {
      name: 'cockpit: the order PDF into a folder that cannot be written',
      open: openCockpit,
      act: async (page) => {
        await showAllRows(page, longest());
        h.host.queueOpen(notAFolder());
        return clickFromTop(page.getByRole('button', { name: '発注PDF・バーコード' }));
      },
      command: 'save_order_recommendation_pdf',
    },
    {
      name: 'cockpit: the dead-stock candidates CSV into a folder that cannot be written',
      open: openCockpit,
      clock: true,
      act: async (page) => {
        await showAllRows(page, longest());
        const button = page.getByRole('button', { name: '候補CSVを作成' });
        await button.and(page.locator(':enabled')).waitFor();
        h.host.queueOpen(notAFolder());
        return clickFromTop(button);
      },
      command: 'export_dead_stock_candidates_csv',
    },
    {
      name: 'cockpit: deleting the shown run',
      open: openCockpit,
      inject: { command: 'delete_weekly_cockpit_run', message: '週次結果ファイルを削除できませんでした。' },
      act: (page) => confirmReset(page, '現在の週次結果を削除'),
    },
    {
      name: 'cockpit: the full reset',
      open: openCockpit,
      inject: { command: 'reset_inventory_prediction_data', message: '在庫予測データを削除できませんでした。' },
      act: (page) => confirmReset(page, '完全初期化'),
    },
    {
      name: 'cockpit: bulk approval',
      open: openCockpit,
      inject: { command: 'update_weekly_cockpit_decisions', message: '週次在庫を保存できませんでした。' },
      act: async (page) => {
        await showAllRows(page, 'order_now');
        return clickFromTop(page.getByRole('button', { name: '高信頼度を一括承認' }));
      },
    },
    {
      name: 'cockpit: a decision far down the list is marked on its row, which stays in view',
      open: openCockpit,
      inject: { command: 'update_weekly_cockpit_decisions', message: '週次在庫を保存できませんでした。' },
      act: async (page) => {
        const rows = await showAllRows(page, 'needs_review');
        const row = rows.nth(Math.min(20, (await rows.count()) - 1));
        await row.evaluate((element) => element.scrollIntoView({ block: 'center', behavior: 'instant' }));
        const control = row.getByRole('button', { name: /^(発注する|今回は見送る)$/ }).and(page.locator(':enabled')).first();
        // Marked by its place: its name changes while the decision is shown.
        await control.evaluate((element) => element.setAttribute('data-used', ''));
        await control.click();
        return { control: row.locator('[data-used]'), box: row.getByTestId('decision-refusal') };
      },
    },
    {
      name: 'pre-import: a settings save sent with Enter from the last field',
      open: openSettings,
      inject: { command: 'update_settings', message: '設定ファイルを書き込めませんでした。' },
      act: async (page) => {
        const field = page.getByLabel('小数点桁数', { exact: true });
        await field.evaluate((element) => element.scrollIntoView({ block: 'start', behavior: 'instant' }));
        await field.fill('3');
        await field.press('Enter');
        return { control: field };
      },
    },
    {
      name: 'pre-import: the drug master dialog that does not open',
      open: openSettings,
      act: async (page) => {
        h.host.queueOpen({ error: 'host operation `dialog:open` is not allowed by the access rules' });
        return clickFromTop(page.getByRole('button', { name: 'ZIP/CSVを選択' }));
      },
      message: DIALOG_FAILED,
    },
    {
      name: 'pre-import: saving the HOT master into a store that cannot be written',
      open: openSettings,
      act: async (page) => {
        h.host.queueOpen(dataFile(manifest.packageMaster.zip));
        await page.getByRole('button', { name: 'HOTファイルを選択' }).click();
        const save = page.getByRole('button', { name: 'このHOTマスターを保存' });
        await save.waitFor({ timeout: patience });
        blockStore('hot_code_master');
        return clickFromTop(save);
      },
      command: 'import_hot_code_master_command',
      box: (page) => page.getByTestId('hot-error'),
    },
    {
      name: 'pre-import: importing a stock CSV into a store that cannot be written',
      open: openSettings,
      act: async (page) => {
        await previewStock(page);
        blockStore('stock_snapshots');
        return clickFromTop(page.getByRole('button', { name: 'インポート', exact: true }));
      },
      command: 'import_stock_snapshot_command',
      box: (page) => page.getByTestId('stock-error'),
    },
    {
      name: 'pre-import: saving a column mapping into a store that cannot be written',
      open: openSettings,
      act: async (page) => {
        await previewStock(page);
        blockStore('stock_column_mappings');
        return clickFromTop(page.getByRole('button', { name: '対応を保存' }));
      },
      command: 'save_stock_column_mapping_command',
      box: (page) => page.getByTestId('stock-error'),
    },
    {
      name: 'pre-import: deleting a stock snapshot',
      open: openSettings,
      inject: { command: 'delete_stock_snapshot_command', message: '現在庫データファイルを削除できませんでした。' },
      act: async (page) => {
        await previewStock(page);
        h.host.queueConfirm(true);
        return clickFromTop(page.getByRole('button', { name: '現在庫データを削除' }).last());
      },
      box: (page) => page.getByTestId('stock-error'),
    },
    {
      name: 'adopted-drug list: deleting the last saved dataset',
      open: async (setup) => {
        const page = await openRoute(h, '採用薬リスト', { setup });
        await page.getByTestId('saved-dataset').first().waitFor();
        return page;
      },
      inject: { command: 'delete_receipt_dataset_command', message: '加工データファイルを削除できませんでした。' },
      act: async (page) => {
        h.host.queueConfirm(true);
        return clickFromTop(page.getByRole('button', { name: '保存済み加工データを削除' }).last());
      },
    },
    {
      name: 'adopted-drug list: the export into a folder that cannot be written',
      open: async (setup) => {
        const page = await openRoute(h, '採用薬リスト', { setup });
        await page.getByTestId('saved-dataset').first().waitFor();
        return page;
      },
      act: async (page) => {
        await page.getByTestId('saved-dataset').getByRole('button', { name: '使用する' }).first().click();
        h.host.queueOpen(notAFolder());
        return clickFromTop(page.getByRole('button', { name: '採用薬CSVを書き出す' }));
      },
      command: 'anonymize_and_export_market_csv',
    },
    {
      name: 'history: clearing',
      open: async (setup) => {
        const page = await openRoute(h, '履歴', { setup });
        await page.getByRole('table').waitFor();
        return page;
      },
      inject: { command: 'clear_conversion_history', message: '履歴ファイルを削除できませんでした。' },
      act: async (page) => {
        h.host.queueConfirm(true);
        return clickFromTop(page.getByRole('button', { name: '履歴を全削除' }));
      },
    },
  ];

  for (const c of CASES) {
    test(c.name, async (t) => {
      const command = c.inject?.command ?? c.command;
      const page = await c.open(async (context) => {
        if (c.clock) await context.clock.setFixedTime(deadStockNow);
        if (c.inject) {
          const failure = { code: 'OUTPUT_WRITE_FAILED', message: c.inject.message };
          await recordCommand(context, h.base, c.inject.command, { answer: () => ({ ok: false, value: failure }) });
        }
      });
      // Kept as a value: a case that fails before the command is sent must not leave a rejection behind.
      const answer = command && page.waitForResponse((r) => r.url().endsWith(`/__command/${command}`), { timeout: patience }).catch((e) => e);
      try {
        const { control, box: beside } = await c.act(page);
        let message = c.message;
        if (message === undefined) {
          const response = await answer;
          assert.ok(!(response instanceof Error), `${command} was answered: ${response}`);
          const { ok, value } = await response.json();
          assert.equal(ok, false, `${command} fails`);
          message = value.message;
        }
        const box = (beside ?? c.box?.(page) ?? errorBox(page)).filter({ hasText: message });
        await box.waitFor();
        await assertComesIntoView(box, c.name);
        const [shown, used] = await Promise.all([box, control].map((l) => l.evaluate((e) => e.getBoundingClientRect().top)));
        const focused = await page.evaluate(() => {
          const active = document.activeElement;
          return !active || active === document.body ? 'the page' : (active.getAttribute('aria-label') ?? active.textContent ?? '').slice(0, 30);
        });
        t.diagnostic(`the control used ${Math.round(used - shown)} px below the message; the focus on ${focused}`);
        await assertComesIntoView(control, `${c.name}, the control used`);
        assert.equal(await placeOf(box), 'in view', `${c.name}: the message stays in view with the control`);
        assert.ok(await control.evaluate((element) => element === document.activeElement), `${c.name}: the focus is on the control used, not ${focused}`);
        await h.screenshot(page, `failure-in-view-${c.name.replace(/[^a-z0-9]+/gi, '-').toLowerCase()}`);
      } finally {
        for (const restore of putBack) restore();
        putBack = [];
      }
    });
  }

  // What has the focus: the element, or null for the page itself.
  const focusedName = (page) =>
    page.evaluate(() => {
      const active = document.activeElement;
      return !active || active === document.body ? null : (active.getAttribute('aria-label') ?? active.textContent);
    });

  describe('an action that succeeds leaves the focus on the control used, or the one now in its place', () => {
    test('a decision from the keyboard: the row\'s button keeps the focus, unavailable, a second Enter records nothing, Tab goes on in the row', async () => {
      const page = await openCockpit();
      const calls = await recordCommand(page.context(), h.base, 'update_weekly_cockpit_decisions');
      const rows = await showAllRows(page, 'needs_review');
      const last = await rows.evaluateAll((all) => all.findLastIndex((r) => r.dataset.status !== 'approved'));
      assert.ok(last >= 0, 'a row not ordered yet');
      const row = rows.nth(last);
      const order = row.getByRole('button', { name: '発注する', exact: true });
      await order.focus();
      await page.keyboard.press('Enter');
      const added = row.getByRole('button', { name: '発注に追加済み' });
      await added.waitFor();
      await page.waitForFunction(() => !document.querySelector('[data-saving]'));
      assert.ok(await added.evaluate((e) => e === document.activeElement), 'the focus stays on the row\'s button');
      assert.equal(await added.getAttribute('aria-disabled'), 'true', 'said to be unavailable');
      await page.keyboard.press('Enter');
      await page.keyboard.press('Space');
      assert.equal(calls.length, 1, 'one decision stored');
      await page.keyboard.press('Tab');
      assert.equal(await focusedName(page), '今回は見送る');
      assert.ok(await row.getByRole('button', { name: '今回は見送る' }).evaluate((e) => e === document.activeElement), 'the same row');
      // Away from it the button is plainly off again.
      assert.equal(await added.isDisabled(), true);
    });

    test('the order CSV from the keyboard keeps the focus on its button; after a PDF that fails, Tab goes on from the export box', async () => {
      const page = await openCockpit();
      const folder = join(work, 'focus-exports');
      mkdirSync(folder, { recursive: true });
      h.host.queueOpen(folder);
      const csv = page.getByTestId('export-box').getByRole('button', { name: 'CSV' });
      await csv.focus();
      const written = page.waitForResponse((r) => r.url().endsWith('/__command/export_weekly_cockpit_csv'));
      await page.keyboard.press('Enter');
      await written;
      await page.getByTestId('last-output').waitFor();
      assert.equal(await focusedName(page), 'CSV', 'the focus stays on CSV');

      const page2 = await openCockpit();
      h.host.queueOpen(notAFolder());
      const pdf = page2.getByRole('button', { name: '発注PDF・バーコード' });
      await pdf.focus();
      await page2.keyboard.press('Enter');
      await errorBox(page2).waitFor();
      assert.equal(await focusedName(page2), '発注PDF・バーコード');
      await page2.keyboard.press('Tab');
      const after = await pdf.evaluate((button) => (button.compareDocumentPosition(document.activeElement) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0);
      assert.ok(after, `Tab goes on after the PDF button, not to ${await focusedName(page2)}`);
    });

    test('a deleted stock snapshot leaves the focus on the delete button now in its place', async () => {
      const page = await openSettings();
      const snapshots = page.getByTestId('stock-snapshot');
      // One more snapshot, imported from the keyboard: インポート keeps the focus.
      const count = await snapshots.count();
      await previewStock(page);
      await page.getByRole('button', { name: 'インポート', exact: true }).focus();
      await page.keyboard.press('Enter');
      await page.waitForFunction((n) => document.querySelectorAll('[data-testid="stock-snapshot"]').length === n, count + 1);
      assert.equal(await focusedName(page), 'インポート');
      const before = count + 1;
      h.host.queueConfirm(true);
      const buttons = page.getByRole('button', { name: '現在庫データを削除' });
      await clickFromTop(buttons.nth(before - 2));
      await page.waitForFunction((n) => document.querySelectorAll('[data-testid="stock-snapshot"]').length === n, before - 1);
      await page.waitForFunction(() => document.activeElement !== document.body);
      assert.ok(await buttons.nth(before - 2).evaluate((e) => e === document.activeElement), `the focus on ${await focusedName(page)}`);
    });

    test('clearing the history keeps the focus on its button, unavailable now', async () => {
      const page = await openRoute(h, '履歴');
      await page.getByRole('table').waitFor();
      h.host.queueConfirm(true);
      const clear = page.getByRole('button', { name: '履歴を全削除' });
      await clear.click();
      await page.getByText('まだ採用薬リスト作成履歴はありません。').waitFor();
      assert.ok(await clear.evaluate((e) => e === document.activeElement), `the focus on ${await focusedName(page)}`);
      assert.equal(await clear.getAttribute('aria-disabled'), 'true');
    });

    test('settings read again: the notice goes, the focus to the screen\'s nearest control, not the page', async () => {
      const file = join(h.appDataDir, 'settings.json');
      const good = existsSync(file) ? readFileSync(file, 'utf8') : null;
      writeFileSync(file, '{"csvWithBom": tru');
      const page = await openRoute(h, '事前インポート');
      await page.getByTestId('settings-error').waitFor();
      if (good === null) rmSync(file);
      else writeFileSync(file, good);
      await page.getByRole('button', { name: '設定を再読み込み' }).click();
      await page.getByTestId('settings-error').waitFor({ state: 'detached' });
      await page.waitForFunction(() => document.activeElement !== document.body);
      assert.ok(await page.evaluate(() => document.querySelector('main').contains(document.activeElement)), `the focus on ${await focusedName(page)}`);
    });
  });
});
