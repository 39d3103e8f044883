// Profiles the drawing of a long order list in Chromium: the V8 sampling
// profiler's self time by function, and the browser's CPU per stage.
//
//   COMMAND_SERVER=… TAVREL_CLI=… TAVREL_DATAGEN=… [PROFILE_ROWS=file.json] node bench/order-pdf.profile.mjs
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openTestPage, startHarness } from '../tests/browser/orderPdfHarness.mjs';
import { makeWeeklyRun } from '../tests/browser/weeklyRun.mjs';

const { COMMAND_SERVER, TAVREL_CLI, TAVREL_DATAGEN, PROFILE_ROWS } = process.env;
const LINES = 1500;
const work = mkdtempSync(join(tmpdir(), 'tavrel-order-pdf-profile-'));
const dataHome = join(work, 'xdg');
let harness;
try {
  let rows;
  if (PROFILE_ROWS && existsSync(PROFILE_ROWS)) {
    rows = JSON.parse(readFileSync(PROFILE_ROWS, 'utf8'));
  } else {
    const run = makeWeeklyRun({ cli: TAVREL_CLI, datagen: TAVREL_DATAGEN, dataHome, work, profile: 'busy-year' });
    const orders = run.rows.map((r) => r.order);
    rows = [];
    for (let copy = 0; rows.length < LINES; copy++) for (const o of orders) if (rows.length < LINES) rows.push({ ...o, drugKey: `${o.drugKey}#${copy}` });
    if (PROFILE_ROWS) writeFileSync(PROFILE_ROWS, JSON.stringify(rows));
  }
  mkdirSync(dataHome, { recursive: true });
  harness = await startHarness({ server: COMMAND_SERVER, dataHome, seconds: 900 });
  await openTestPage(harness);
  const cdp = await harness.page.context().newCDPSession(harness.page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
  // One warm-up round loads the writers.
  await harness.page.evaluate(async ({ rows }) => { await window.orderPdfTest.renderOrderListPdf({ rows: rows.slice(0, 20), showZeroRows: true }); }, { rows });
  await harness.stopServingPage();
  await cdp.send('Profiler.start');
  const ms = await harness.page.evaluate(async ({ rows }) => {
    const t0 = performance.now();
    window.profilePdf = await window.orderPdfTest.renderOrderListPdf({ rows, packageOverrides: new Map(), showZeroRows: true });
    return performance.now() - t0;
  }, { rows });
  const { profile } = await cdp.send('Profiler.stop');
  const dt = new Map();
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  for (let i = 0; i < profile.samples.length; i++) {
    const n = byId.get(profile.samples[i]);
    const f = n.callFrame;
    const key = `${f.functionName || '(anon)'} ${f.url.split('/').at(-1)}:${f.lineNumber}`;
    dt.set(key, (dt.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
  }
  console.log(`render ${ms.toFixed(0)} ms, ${(await harness.page.evaluate(() => window.profilePdf.length / 2 ** 20)).toFixed(2)} MB`);
  for (const [k, v] of [...dt].sort((a, b) => b[1] - a[1]).slice(0, 40)) console.log(`${v.toFixed(0).padStart(7)} ms  ${k}`);
  writeFileSync(join(tmpdir(), 'order-pdf.cpuprofile'), JSON.stringify(profile));
} finally {
  await harness?.close();
  rmSync(work, { recursive: true, force: true });
}
