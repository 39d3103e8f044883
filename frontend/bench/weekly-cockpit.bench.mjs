// Figures of the weekly cockpit on the busy-year data, measured rather than
// asserted, in Chromium against the real back end:
//  1. a run's answer to the run on screen (goal: 300 ms), from the moment the
//     command's answer is in the page's hands to the next frame after the
//     screen shows it (reading the answer's JSON text is the window's work
//     and is given on its own);
//  2. a tab switch (goal: 100 ms), from the pointer going down to the next
//     frame after the new group shows;
//  3. approving a row (goal: 100 ms), from the click to the next frame after
//     the row shows its approval (it shows before it is stored), and from the
//     click to the back end's answer, the decision stored.
// The run's answer is the real back end's run, replayed for each repetition
// with a new creation time so that the screen takes it as a new run; the
// decisions go to the real back end.
//
//   COMMAND_SERVER=… TAVREL_CLI=… TAVREL_DATAGEN=… node bench/weekly-cockpit.bench.mjs [--runs 7] [--days 7] [--rows N]
// --rows N pads the replayed run to N rows (the busy year answers about a
// thousand) with copies of its rows under new drug keys and codes, in the
// same groups; approvals are measured on the real rows.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHarness } from '../tests/browser/harness.mjs';
import { makeWeeklyRun, weeklyPrediction } from '../tests/browser/weeklyRun.mjs';

const { TAVREL_CLI, TAVREL_DATAGEN } = process.env;
assert.ok(TAVREL_CLI && TAVREL_DATAGEN, 'TAVREL_CLI and TAVREL_DATAGEN name the programs');
const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, value, i, all) => (i % 2 === 0 ? [...pairs, [value.replace(/^--/, ''), all[i + 1]]] : pairs), []),
);
const runs = Number(args.runs ?? 7);
const days = Number(args.days ?? 7);
const wantedRows = Number(args.rows ?? 0);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (value) => `${value.toFixed(1)} ms`;

// In the page: when each command's answer reached the front end (the value
// in hand, as the window's message handler gives it), and the time of the
// last pointer press; then "the next frame after `done()` holds".
function pageProbes() {
  window.__answeredAt = {};
  window.__pressedAt = 0;
  const channel = window.webkit.messageHandlers.tavrel;
  const postBefore = channel.postMessage.bind(channel);
  channel.postMessage = async (message) => {
    const answer = await postBefore(message);
    if (typeof message?.command === 'string') window.__answeredAt[message.command] = performance.now();
    return answer;
  };
  document.addEventListener('pointerdown', (event) => (window.__pressedAt = event.timeStamp), true);
  window.__paintedWhen = (done) =>
    new Promise((resolve) => {
      const check = () => {
        if (!done()) return false;
        observer.disconnect();
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0));
        return true;
      };
      const observer = new MutationObserver(check);
      if (!check()) observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
}

// The request of the second run: the first run's period, the saved data
// alone, and no high-cost reason.
function secondRequest(run, drugMasterPath) {
  return {
    request: {
      prediction: weeklyPrediction({
        start: run.conditions.predictionStartDate,
        end: run.conditions.predictionEndDate,
        drugMasterPath,
      }),
      stockSnapshotId: null,
      highCostOrderAmountThreshold: 1_000_000,
    },
  };
}

const work = mkdtempSync(join(tmpdir(), 'tavrel-cockpit-bench-'));
const h = await startHarness({ viewport: { width: 1240, height: 820 } });
try {
  const first = makeWeeklyRun({ cli: TAVREL_CLI, datagen: TAVREL_DATAGEN, dataHome: h.dataHome, work, profile: 'busy-year', days });
  const settings = await h.command('get_settings');
  const run = await h.command('run_weekly_cockpit', secondRequest(first, settings.drugMasterPath));
  const realRows = run.rows.length;
  for (let i = 0; run.rows.length < wantedRows; i += 1) {
    const row = run.rows[i % realRows];
    const copy = Math.floor(i / realRows) + 1;
    run.rows.push({ ...row, order: { ...row.order, drugKey: `${row.order.drugKey}#${copy}`, drugCode: `${row.order.drugCode}${copy}` } });
  }
  const count = (group) => run.rows.filter((row) => row.group === group).length;
  run.summary = { ...run.summary, orderNowCount: count('order_now'), needsReviewCount: count('needs_review'), noActionCount: count('no_action') };
  console.log(
    `busy-year, ${days} days: ${run.rows.length} rows (order now ${run.summary.orderNowCount}, needs review ${run.summary.needsReviewCount}, no action ${run.summary.noActionCount}), ${(JSON.stringify(run).length / 1e6).toFixed(1)} MB of JSON`,
  );

  // Each run the screen asks for is answered with the real run under a new time.
  let replay = 0;
  const page = await h.openApp({
    setup: async (context) => {
      await context.addInitScript(pageProbes);
      await context.route(`${h.base}/__command/run_weekly_cockpit`, (route) => {
        replay += 1;
        const generatedAt = new Date(Date.parse(run.generatedAt) + replay * 60_000).toISOString().replace('Z', '+00:00');
        return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: true, value: { ...run, generatedAt } }) });
      });
    },
  });
  await page.getByRole('tablist', { name: '週次在庫の分類' }).waitFor();

  // The window's part: the answer's JSON text read into a value.
  const parseFigures = await page.evaluate((text) => {
    const times = [];
    for (let i = 0; i < 7; i += 1) {
      const start = performance.now();
      JSON.parse(text);
      times.push(performance.now() - start);
    }
    return times;
  }, JSON.stringify({ ok: true, value: run }));

  // 1. The run on screen.
  const runFigures = [];
  for (let i = 0; i < runs; i += 1) {
    const expected = await page.evaluate(
      (at) => new Date(at).toLocaleString('ja-JP', { dateStyle: 'short', timeStyle: 'short' }),
      new Date(Date.parse(run.generatedAt) + (replay + 1) * 60_000).toISOString(),
    );
    const painted = page.evaluate(
      (text) => window.__paintedWhen(() => document.querySelector('[data-testid="tile-last-run"]')?.textContent === text),
      expected,
    );
    await page.getByRole('button', { name: '週次更新を実行' }).click();
    const paintedAt = await painted;
    const answeredAt = await page.evaluate(() => window.__answeredAt.run_weekly_cockpit);
    runFigures.push(paintedAt - answeredAt);
    await page.getByRole('button', { name: '週次更新を実行' }).and(page.locator(':enabled')).waitFor();
  }

  // 2. Tab switches, round the three groups.
  const tabFigures = [];
  const order = ['needs_review', 'no_action', 'order_now'];
  const titles = { order_now: '今すぐ発注', needs_review: '確認が必要', no_action: '今回は対応不要' };
  for (let i = 0; i < runs * order.length; i += 1) {
    const group = order[i % order.length];
    const painted = page.evaluate(
      (title) =>
        window.__paintedWhen(() => {
          const tab = [...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent.startsWith(title));
          return tab?.getAttribute('aria-selected') === 'true' && document.querySelector('[role="tabpanel"] h2')?.textContent === title;
        }),
      titles[group],
    );
    await page.getByRole('tab', { name: new RegExp(`^${titles[group]}`) }).click();
    const paintedAt = await painted;
    tabFigures.push(paintedAt - (await page.evaluate(() => window.__pressedAt)));
  }

  // 3. Approvals of the first rows of "needs review".
  await page.getByRole('tab', { name: /^確認が必要/ }).click();
  const approvalStored = [];
  const approvalFromClick = [];
  const rows = page.getByTestId('decision-row');
  const approvable = Math.min(runs, run.summary.needsReviewCount);
  for (let i = 0; i < approvable; i += 1) {
    const painted = page.evaluate(
      (index) => window.__paintedWhen(() => document.querySelectorAll('[data-testid="decision-row"]')[index]?.dataset.status === 'approved'),
      i,
    );
    await rows.nth(i).getByRole('button', { name: '発注する' }).click();
    const paintedAt = await painted;
    const pressed = await page.evaluate(() => window.__pressedAt);
    await page.waitForFunction((at) => (window.__answeredAt.update_weekly_cockpit_decisions ?? 0) > at, pressed);
    const answered = await page.evaluate(() => window.__answeredAt.update_weekly_cockpit_decisions);
    approvalFromClick.push(paintedAt - pressed);
    approvalStored.push(answered - pressed);
  }

  console.log(`reading the run's JSON answer (the window's part): median ${ms(median(parseFigures))}`);
  console.log(`run answer → on screen: median ${ms(median(runFigures))} (${runFigures.map((v) => v.toFixed(0)).join(', ')})`);
  console.log(`tab switch: median ${ms(median(tabFigures))} (${tabFigures.map((v) => v.toFixed(0)).join(', ')})`);
  console.log(`approval, click → on screen: median ${ms(median(approvalFromClick))} (${approvalFromClick.map((v) => v.toFixed(0)).join(', ')})`);
  console.log(`approval, click → stored (the back end's rewrite of the run): median ${ms(median(approvalStored))} (${approvalStored.map((v) => v.toFixed(0)).join(', ')})`);
} finally {
  await h.close();
  rmSync(work, { recursive: true, force: true });
}
