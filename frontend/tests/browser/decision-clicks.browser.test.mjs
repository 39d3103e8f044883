// A double click, or two clicks 250 ms apart, on a decision button of a row in
// the lower third of the window stores the decision clicked and no other, and
// the row does not move while its decision is stored (its top read in the page
// every frame). At the window's largest and smallest sizes, on a run made by
// the real back end on generated data; the decision's answer is held until
// both clicks are made, as on a busy week whose run file takes a while to write.
//
//   COMMAND_SERVER=build/tavrelorrin-command-server node --test tests/browser/decision-clicks.browser.test.mjs
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startHarness } from './harness.mjs';
import { builtTools, makeWeeklyRun } from './weeklyRun.mjs';

const SIZES = [
  { width: 1240, height: 820 },
  { width: 1024, height: 720 },
];
const BUTTONS = { skipped: '今回は見送る', approved: '発注する' };
const CLICKS = {
  'a double click': async (page, x, y) => page.mouse.dblclick(x, y),
  'two clicks 250 ms apart': async (page, x, y) => {
    await page.mouse.click(x, y);
    await page.waitForTimeout(250);
    await page.mouse.click(x, y);
  },
};
// Rows drawn when the tab opens.
const FIRST_ROWS = 6;

let h;
let work;

before(async () => {
  h = await startHarness({ viewport: SIZES[0] });
  work = mkdtempSync(join(tmpdir(), 'tavrel-decision-clicks-'));
  makeWeeklyRun({ ...builtTools(), dataHome: h.dataHome, work });
});

after(async () => {
  await h?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

const rowsOf = (page) => page.getByTestId('decision-row');

// The first row of the tab drawn at once whose stored decision is not `status`.
async function rowToDecide(status) {
  const stored = await h.command('get_latest_weekly_cockpit');
  const rows = stored.rows.filter((row) => row.group === 'needs_review');
  const index = rows.slice(0, FIRST_ROWS).findIndex((row) => row.decision.status !== status);
  assert.ok(index >= 0, `a row of 確認が必要 that is not ${status}`);
  return { index, drugKey: rows[index].order.drugKey };
}

// Scrolls the page so that the button's middle lies at 80 % of the window's
// height, and answers that point.
async function placeInLowerThird(page, button, height) {
  const before = await button.boundingBox();
  await page.evaluate((by) => {
    document.querySelector('main').scrollTop += by;
  }, before.y + before.height / 2 - height * 0.8);
  const box = await button.boundingBox();
  const point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  assert.ok(point.y > (height * 2) / 3 && point.y < height, `the button lies in the lower third (${point.y} of ${height})`);
  return point;
}

// Reads the row's top and its clicked button's every frame until stopped.
function recordTops({ index, button }) {
  const row = document.querySelectorAll('[data-testid="decision-row"]')[index];
  // The decision buttons, 発注する first.
  const clicked = row.querySelectorAll('button[aria-describedby]')[button];
  const record = { tops: [], buttonTops: [], savingFrames: 0, stop: false };
  window.__rowTops = record;
  const frame = () => {
    record.tops.push(row.isConnected ? row.getBoundingClientRect().top : NaN);
    record.buttonTops.push(clicked.isConnected ? clicked.getBoundingClientRect().top : NaN);
    if (row.dataset.saving) record.savingFrames++;
    if (!record.stop) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

function stopRecording() {
  return new Promise((resolve) =>
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        window.__rowTops.stop = true;
        resolve(window.__rowTops);
      }),
    ),
  );
}

describe('a decision clicked twice', () => {
  for (const size of SIZES) {
    for (const status of ['skipped', 'approved']) {
      for (const [how, clickTwice] of Object.entries(CLICKS)) {
        test(`${size.width}x${size.height}: ${how} on ${BUTTONS[status]} stores ${BUTTONS[status]}`, async () => {
          const { index, drugKey } = await rowToDecide(status);
          let release;
          const page = await h.openApp({
            setup: async (context) => {
              release = await h.holdCommand(context, 'update_weekly_cockpit_decisions');
            },
          });
          // Every decision the page sends for the row.
          const sent = [];
          page.on('request', (request) => {
            if (!request.url().endsWith('/__command/update_weekly_cockpit_decisions')) return;
            for (const decision of JSON.parse(request.postData()).request.decisions) {
              if (decision.drugKey === drugKey) sent.push(decision.status);
            }
          });
          await page.setViewportSize(size);
          await page.getByRole('tab', { name: /^確認が必要/ }).click();
          const row = rowsOf(page).nth(index);
          const button = row.getByRole('button', { name: BUTTONS[status], exact: true });
          await button.waitFor();
          const { x, y } = await placeInLowerThird(page, button, size.height);

          await page.evaluate(recordTops, { index, button: status === 'approved' ? 0 : 1 });
          await clickTwice(page, x, y);
          await page.waitForFunction((n) => document.querySelectorAll('[data-testid="decision-row"]')[n].dataset.saving, index);
          // The decision button whose box holds the point (a disabled one takes no pointer events).
          const under = await page.evaluate(
            ({ index, x, y }) => {
              const buttons = document.querySelectorAll('[data-testid="decision-row"]')[index].querySelectorAll('button[aria-describedby]');
              const holds = (r) => x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
              return [...buttons].find((b) => holds(b.getBoundingClientRect()))?.textContent ?? null;
            },
            { index, x, y },
          );
          if (how === 'a double click') await h.screenshot(page, `decision-saving-${size.width}-${status}`);
          release();
          await page.waitForFunction(() => document.querySelector('[data-saving]') === null);
          const { tops, buttonTops, savingFrames } = await page.evaluate(stopRecording);

          assert.ok(savingFrames > 0, 'frames were read while the decision was stored');
          const movement = (list) => Math.max(...list.map((top) => Math.abs(top - list[0])));
          assert.ok(movement(tops) < 0.5, `the row moved ${movement(tops)} px while its decision was stored (${tops.length} frames)`);
          assert.ok(movement(buttonTops) < 0.5, `the button clicked moved ${movement(buttonTops)} px`);
          assert.equal(under, BUTTONS[status] === '発注する' ? '発注に追加済み' : BUTTONS[status], 'the button under the pointer');
          assert.deepEqual([...new Set(sent)], [status], 'the decisions sent for the row');
          const stored = await h.command('get_latest_weekly_cockpit');
          assert.equal(stored.rows.find((r) => r.order.drugKey === drugKey).decision.status, status);
        });
      }
    }
  }
});
