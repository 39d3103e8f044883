// The order-list PDF made in Chromium from a weekly run of the real back end
// on generated data, stored through the real save command, then checked
// from the outside: pdfinfo for the paper and the pages, pdftoppm for the
// images, and a bar-code reader for every bar code on them.
//
//   COMMAND_SERVER=… TAVREL_CLI=… TAVREL_DATAGEN=… node --test tests/browser/orderPdf.browser.test.mjs
//   (ORDER_PDF_PAGES=DIR keeps the rendered page images for a look)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { prepareZXingModule, readBarcodes } from 'zxing-wasm/reader';
import { openTestPage, startHarness } from './orderPdfHarness.mjs';
import { makeWeeklyRun } from './weeklyRun.mjs';

const { COMMAND_SERVER, TAVREL_CLI, TAVREL_DATAGEN, ORDER_PDF_PAGES } = process.env;

const require = createRequire(import.meta.url);
prepareZXingModule({
  overrides: { wasmBinary: readFileSync(require.resolve('zxing-wasm/reader/zxing_reader.wasm')) },
  fireImmediately: true,
});

let work;
let harness;
let run;
let outputDir;

before(async () => {
  assert.ok(COMMAND_SERVER && TAVREL_CLI && TAVREL_DATAGEN, 'COMMAND_SERVER, TAVREL_CLI and TAVREL_DATAGEN name the programs');
  work = mkdtempSync(join(tmpdir(), 'tavrel-order-pdf-'));
  const dataHome = join(work, 'xdg');
  outputDir = join(work, 'exports');
  mkdirSync(outputDir, { recursive: true });
  // Two weeks, so that more than a page of orders has something to order.
  run = makeWeeklyRun({ cli: TAVREL_CLI, datagen: TAVREL_DATAGEN, dataHome, work, profile: 'weekly-small', days: 14 });
  harness = await startHarness({ server: COMMAND_SERVER, dataHome });
  await openTestPage(harness);
});

after(async () => {
  await harness?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// Draws the list in the page and stores it through save_order_recommendation_pdf.
async function savePdf(rows, overrides = []) {
  return harness.page.evaluate(
    async ({ rows, overrides, outputDir, runId }) => {
      const t = window.orderPdfTest;
      const bytes = await t.renderOrderListPdf({ rows, packageOverrides: new Map(overrides), showZeroRows: false });
      return t.invokeCommand('save_order_recommendation_pdf', {
        request: { outputDir, pdfBytes: bytes, weeklyCockpitRunId: runId },
      });
    },
    { rows, overrides, outputDir, runId: run.id },
  );
}

function pdfInfo(path) {
  const info = execFileSync('pdfinfo', [path], { encoding: 'utf8' });
  return { pages: Number(/^Pages:\s+(\d+)/m.exec(info)[1]), size: /^Page size:\s+(.*)$/m.exec(info)[1] };
}

// Renders the pages and reads their bar codes, each page's top to bottom.
async function pageBarcodes(path, name) {
  const dir = mkdtempSync(join(work, 'pages-'));
  execFileSync('pdftoppm', ['-r', '150', '-png', path, join(dir, 'page')]);
  const pages = readdirSync(dir).filter((f) => f.endsWith('.png')).sort();
  if (ORDER_PDF_PAGES) {
    mkdirSync(ORDER_PDF_PAGES, { recursive: true });
    for (const f of pages) copyFileSync(join(dir, f), join(ORDER_PDF_PAGES, `${name}-${f}`));
  }
  const found = [];
  for (const f of pages) {
    const results = await readBarcodes(new Uint8Array(readFileSync(join(dir, f))), {
      formats: ['DataBarLtd'],
      tryHarder: true,
      maxNumberOfSymbols: 64,
    });
    found.push(results.filter((r) => r.isValid).sort((a, b) => a.position.topLeft.y - b.position.topLeft.y).map((r) => r.text));
  }
  return found;
}

const elementString = (gtin) => `(01)${gtin}`;

describe('the order-list PDF', () => {
  test('21 lines make two A4 pages whose bar codes read back as their GTINs', async () => {
    // The run's orders with something to order; one line is switched to a
    // package that has no code of its own and is not the selected package.
    const ordered = run.rows.map((r) => r.order).filter((o) => o.requiredQuantity > 0);
    assert.ok(ordered.length >= 21, `the run has ${ordered.length} orders to print`);
    const rows = ordered.slice(0, 21);
    const switched = rows.findIndex(
      (o) => o.salesPackageUnitCode && o.packageCandidates.some((c) => c.salesPackageUnitCode === null && c.packageKey !== o.selectedPackage?.packageKey),
    );
    const overrides = [];
    let noCodeLine = switched;
    if (switched >= 0) {
      const other = rows[switched].packageCandidates.find((c) => c.salesPackageUnitCode === null && c.packageKey !== rows[switched].selectedPackage?.packageKey);
      overrides.push([rows[switched].drugKey, other.packageKey]);
    } else {
      // The generated master gave every candidate a code: the same situation,
      // made by taking the code off one candidate of the first order that has two.
      noCodeLine = rows.findIndex((o) => o.packageCandidates.length > 1 && o.selectedPackage);
      assert.ok(noCodeLine >= 0, 'an order with two package candidates');
      const o = rows[noCodeLine];
      const otherIndex = o.packageCandidates.findIndex((c) => c.packageKey !== o.selectedPackage.packageKey);
      rows[noCodeLine] = {
        ...o,
        packageCandidates: o.packageCandidates.map((c, i) => (i === otherIndex ? { ...c, salesPackageUnitCode: null } : c)),
      };
      overrides.push([o.drugKey, o.packageCandidates[otherIndex].packageKey]);
    }

    const expected = rows.map((o, i) => {
      if (i === noCodeLine) return null;
      const gtin = o.selectedPackage?.salesPackageUnitCode ?? o.salesPackageUnitCode;
      return gtin && /^[01]\d{13}$/.test(gtin) ? gtin : null;
    });
    assert.ok(expected.filter(Boolean).length >= 10, 'most lines carry a bar code');

    const lines = await harness.page.evaluate(
      async ({ rows, overrides }) => window.orderPdfTest.buildPrintedLines(rows, new Map(overrides)),
      { rows, overrides },
    );
    assert.deepEqual(lines.map((l) => l.barcode !== null), expected.map(Boolean));
    // The package counts are the back end's, so the list and the weekly CSV agree.
    const counts = new Intl.NumberFormat('ja-JP', { maximumFractionDigits: 2 });
    rows.forEach((o, i) => {
      if (i === noCodeLine) return;
      const count = o.recommendedPackageCount === null ? '換算なし' : counts.format(o.recommendedPackageCount);
      assert.equal(lines[i].quantityText, count, o.drugName);
    });
    assert.equal(lines[noCodeLine].barcode, null);

    const saved = await savePdf(rows, overrides);
    assert.equal(saved.success, true);
    assert.match(saved.outputPdfFileName, /\.pdf$/);
    assert.deepEqual(pdfInfo(saved.outputPdfPath), { pages: 2, size: '595.28 x 841.89 pts (A4)' });

    const read = await pageBarcodes(saved.outputPdfPath, 'lines-21');
    assert.deepEqual(read, [
      expected.slice(0, 20).filter(Boolean).map(elementString),
      expected.slice(20).filter(Boolean).map(elementString),
    ]);

    const latest = await harness.page.evaluate(() => window.orderPdfTest.invokeCommand('get_latest_weekly_cockpit'));
    assert.equal(latest.outputPdfFileName, saved.outputPdfFileName);
  });

  test('no line to print makes one page', async () => {
    const zero = run.rows.map((r) => r.order).filter((o) => !(o.requiredQuantity > 0)).slice(0, 3);
    for (const [name, rows] of [['none', []], ['zero-only', zero]]) {
      const saved = await savePdf(rows);
      assert.deepEqual(pdfInfo(saved.outputPdfPath), { pages: 1, size: '595.28 x 841.89 pts (A4)' }, name);
      assert.deepEqual(await pageBarcodes(saved.outputPdfPath, name), [[]], name);
    }
  });

  test('pages read back without video frames are the same images', async () => {
    // The canvas's own image data serves where the platform has no video frames.
    const rows = run.rows.map((r) => r.order).filter((o) => o.requiredQuantity > 0).slice(0, 21);
    const render = (withFrames) =>
      harness.page.evaluate(
        async ({ rows, withFrames }) => {
          const frames = window.VideoFrame;
          let made = 0;
          if (withFrames) {
            window.VideoFrame = class extends frames {
              constructor(...args) {
                super(...args);
                made += 1;
              }
            };
          } else {
            delete window.VideoFrame;
          }
          try {
            const bytes = await window.orderPdfTest.renderOrderListPdf({ rows, createdAt: new Date(2026, 0, 5, 7, 3) });
            return { list: Array.from(bytes), made };
          } finally {
            window.VideoFrame = frames;
          }
        },
        { rows, withFrames },
      );
    const images = (list) =>
      [...Buffer.from(list).toString('latin1').matchAll(/\/Subtype \/Image[^]*?stream\r?\n([^]*?)\r?\nendstream/g)].map((m) => m[1]);
    const withFrames = await render(true);
    assert.equal(withFrames.made, 2, 'a video frame a page');
    const framed = images(withFrames.list);
    assert.equal(framed.length, 2);
    assert.deepEqual(images((await render(false)).list), framed);
    assert.equal(await harness.page.evaluate(() => typeof window.VideoFrame), 'function');
  });

  test('the page keeps answering while a long list is drawn', async () => {
    // Twenty pages: drawn without a break they would hold the page for seconds.
    // A timer due every few milliseconds runs at each break; a busy machine
    // draws more slowly and breaks as often for it, so the breaks are
    // counted against the time the drawing took rather than timed.
    const ordered = run.rows.map((r) => r.order).filter((o) => o.requiredQuantity > 0);
    const rows = Array.from({ length: 400 }, (_, i) => ({ ...ordered[i % ordered.length], drugKey: `line-${i}` }));
    const { bytes, breaks, took } = await harness.page.evaluate(async ({ rows }) => {
      let breaks = 0;
      const ticks = setInterval(() => {
        breaks += 1;
      }, 5);
      const start = performance.now();
      const pdf = await window.orderPdfTest.renderOrderListPdf({ rows, showZeroRows: true });
      const took = performance.now() - start;
      clearInterval(ticks);
      return { bytes: pdf.length, breaks, took };
    }, { rows });
    assert.ok(bytes > 0);
    assert.ok(breaks >= 10 && breaks >= took / 250, `the page answered ${breaks} times in ${took.toFixed(0)} ms of drawing`);
  });

  test('the writers load only when needed and nothing runs text as code', async () => {
    await openTestPage(harness);
    const scripts = () =>
      harness.page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name.split('/').at(-1)));
    const before = await scripts();
    assert.ok(!before.some((n) => /jspdf|bwip/i.test(n)), `loaded at first: ${before.join(', ')}`);
    await savePdf(run.rows.map((r) => r.order).filter((o) => o.requiredQuantity > 0).slice(0, 3));
    const afterwards = await scripts();
    assert.ok(afterwards.some((n) => /jspdf/i.test(n)) && afterwards.some((n) => /bwip/i.test(n)), afterwards.join(', '));
    assert.deepEqual(await harness.page.evaluate(() => window.__violations), []);
  });
});
