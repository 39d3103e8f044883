// The weekly cockpit's layout at the window's smallest width (1024) and at
// 1280, measured in the page: a package label is shown whole, no tile breaks
// a value, and the decision rows scroll with the page down to the last one.
// A run made by the real back end on generated data.
//
//   COMMAND_SERVER=build/tavrelorrin-command-server node --test tests/browser/weekly-cockpit-layout.browser.test.mjs
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startHarness } from './harness.mjs';
import { builtTools, makeWeeklyRun } from './weeklyRun.mjs';

const WIDTHS = [
  { width: 1024, height: 720 },
  { width: 1280, height: 820 },
];

let h;
let work;
let run;

before(async () => {
  h = await startHarness({ viewport: WIDTHS[0] });
  work = mkdtempSync(join(tmpdir(), 'tavrel-cockpit-layout-'));
  run = makeWeeklyRun({
    ...builtTools(),
    dataHome: h.dataHome,
    work,
  });
  // The check of the previous prediction as a pharmacy saw it break: "過剰 / 11".
  const file = join(h.appDataDir, 'weekly_cockpit', `${run.id}.json`);
  const stored = JSON.parse(readFileSync(file, 'utf8'));
  stored.forecastReview = { ...stored.forecastReview, shortfallCount: 589, appropriateCount: 132, excessCount: 11 };
  writeFileSync(file, JSON.stringify(stored, null, 2));
});

after(async () => {
  await h?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

async function openCockpit(size) {
  const page = await h.openApp();
  await page.setViewportSize(size);
  await page.getByRole('tablist', { name: '週次在庫の分類' }).waitFor();
  return page;
}

// For each element, how its " / "-separated parts lie: the lines each part
// covers (more than one is a broken part) and whether each part is drawn
// inside `box` (the element itself unless a selector names an ancestor).
function partLayout(elements, boxSelector) {
  return elements.map((element) => {
    const texts = [];
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let offset = 0, node; (node = walker.nextNode()); offset += node.data.length) texts.push({ node, start: offset });
    const point = (at, end) => {
      const found = texts.find((t) => (end ? at > t.start && at <= t.start + t.node.data.length : at >= t.start && at < t.start + t.node.data.length));
      return [found.node, at - found.start];
    };
    const box = (boxSelector ? element.closest(boxSelector) : element).getBoundingClientRect();
    const parts = [];
    let start = 0;
    for (const part of element.textContent.split(' / ')) {
      const range = document.createRange();
      range.setStart(...point(start, false));
      range.setEnd(...point(start + part.length, true));
      const rects = [...range.getClientRects()].filter((r) => r.width > 0);
      const tops = rects.map((r) => r.top);
      parts.push({
        part,
        lines: Math.max(...tops) - Math.min(...tops) < 2 ? 1 : new Set(tops.map(Math.round)).size,
        inside: rects.every((r) => r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5),
      });
      start += part.length + 3;
    }
    return { text: element.textContent, parts };
  });
}

function assertWholeParts(layouts, what) {
  assert.ok(layouts.length > 0, `${what}: nothing measured`);
  for (const { text, parts } of layouts) {
    for (const { part, lines, inside } of parts) {
      assert.equal(lines, 1, `${what}: "${part}" of "${text}" is broken across lines`);
      assert.ok(inside, `${what}: "${part}" of "${text}" is cut off`);
    }
  }
}

const rowsOf = (page) => page.getByTestId('decision-row');
// Waits until the run file holds the package choice.
async function storedPackage(drugKey, packageKey) {
  const file = join(h.appDataDir, 'weekly_cockpit', `${run.id}.json`);
  for (let i = 0; i < 200; i++) {
    const row = JSON.parse(readFileSync(file, 'utf8')).rows.find((r) => r.order.drugKey === drugKey);
    if (row.decision.selectedPackageKey === packageKey) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('the package choice was never stored');
}
const candidateLabel = (c) => (c.unitMatches ? c.label : `${c.label} / 単位要確認`);

describe('the weekly cockpit at 1024 and 1280 px', () => {
  test('no tile breaks a value', async () => {
    for (const size of WIDTHS) {
      const page = await openCockpit(size);
      const review = page.getByTestId('tile-review');
      await review.getByText('不足 589 / 適正 132 / 過剰 11', { exact: true }).waitFor();
      const layouts = await page.locator('[data-testid^="tile-"], [data-testid="import-quality"] .font-bold > span').evaluateAll(partLayout);
      assert.ok(layouts.length >= 9, `${size.width}: all nine tiles measured`);
      assertWholeParts(layouts, `${size.width} px`);
      if (size.width === 1024) {
        // The case that was seen: the three figures take two lines, broken between parts.
        const [{ parts }] = await review.evaluateAll(partLayout);
        assert.deepEqual(parts.map((p) => p.part), ['不足 589', '適正 132', '過剰 11']);
      }
    }
  });

  test('the package select shows the whole label, and a changed package shows its own', async () => {
    // A row with two packages, the first of its group's rows drawn.
    const groups = ['order_now', 'needs_review'];
    const target = run.rows.find((r) => groups.includes(r.group) && r.order.packageCandidates.length > 1);
    assert.ok(target, 'the data holds a row with two packages that can be decided');
    const tab = { order_now: '今すぐ発注', needs_review: '確認が必要' }[target.group];
    const index = run.rows.filter((r) => r.group === target.group).indexOf(target);
    const chosenKey = target.decision.selectedPackageKey ?? target.order.selectedPackage?.packageKey;
    const other = target.order.packageCandidates.find((c) => c.packageKey !== chosenKey);

    for (const [round, size] of WIDTHS.entries()) {
      const page = await openCockpit(size);
      await page.getByRole('tab', { name: new RegExp(`^${tab}`) }).click();
      while ((await rowsOf(page).count()) <= index) {
        await rowsOf(page).last().scrollIntoViewIfNeeded();
        await page.waitForFunction((n) => document.querySelectorAll('[data-testid="decision-row"]').length > n, index);
      }
      const row = rowsOf(page).nth(index);
      await row.scrollIntoViewIfNeeded();
      const label = row.getByTestId('package-label');
      if (round === 0) {
        assert.equal(await label.textContent(), candidateLabel(target.order.packageCandidates.find((c) => c.packageKey === chosenKey)));
        await row.getByRole('combobox').click();
        await page.getByRole('option', { name: candidateLabel(other), exact: true }).click();
        await storedPackage(target.order.drugKey, other.packageKey);
      }
      await label.getByText(candidateLabel(other).split(' / ').at(-1)).waitFor();
      assert.equal(await label.textContent(), candidateLabel(other));
      // Every package label drawn, the changed one among them.
      assertWholeParts(await page.getByTestId('package-label').evaluateAll(partLayout, 'button > span'), `${size.width} px`);
      assert.ok((await page.getByTestId('package-label').count()) >= 2);
    }
  });

  test('the decision rows scroll with the page, and the last one can be brought fully into view', async () => {
    const page = await openCockpit(WIDTHS[0]);
    const review = run.rows.filter((r) => r.group === 'needs_review');
    assert.ok(review.length > 6, 'more rows than are drawn at first');
    await page.getByRole('tab', { name: /^確認が必要/ }).click();
    await rowsOf(page).first().waitFor();
    // Down the page until every row is drawn.
    while ((await rowsOf(page).count()) < review.length) {
      const shown = await rowsOf(page).count();
      await page.locator('main').evaluate((main) => (main.scrollTop = main.scrollHeight));
      await page.waitForFunction((n) => document.querySelectorAll('[data-testid="decision-row"]').length > n, shown);
    }
    const last = rowsOf(page).last();
    assert.equal(await last.locator('h3').textContent(), review.at(-1).order.drugName || '名称未照合');
    // The page brings the row's bottom to the window's bottom edge; tried
    // again while the rows above still settle (their bar codes load late).
    const seen = await last.evaluate(async (row) => {
      const main = document.querySelector('main');
      let state;
      for (let tries = 0; tries < 50; tries++) {
        main.scrollTop += row.getBoundingClientRect().bottom - main.getBoundingClientRect().bottom + 8;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const box = row.getBoundingClientRect();
        const view = main.getBoundingClientRect();
        // Boxes between the row and the page that scroll or clip on their own.
        const boxes = [];
        for (let el = row.parentElement; el && el !== main; el = el.parentElement) {
          const { overflowY } = getComputedStyle(el);
          if (overflowY !== 'visible' && el.scrollHeight > el.clientHeight + 1) boxes.push(`${el.tagName} ${el.className}`);
        }
        const corners = [
          [box.left + 4, box.top + 4],
          [box.right - 4, box.bottom - 4],
          [box.left + 4, box.bottom - 4],
        ];
        state = {
          inView: box.top >= view.top && box.bottom <= view.bottom,
          boxes,
          cornersShown: corners.every(([x, y]) => row.contains(document.elementFromPoint(x, y))),
        };
        if (state.inView && state.cornersShown) break;
        await new Promise((r) => setTimeout(r, 100));
      }
      return state;
    });
    assert.deepEqual(seen, { inView: true, boxes: [], cornersShown: true });
    await h.screenshot(page, 'weekly-cockpit-last-row-1024');
  });
});
