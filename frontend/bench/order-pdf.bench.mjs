// Benchmark: a 1,500-line order list (75 pages) drawn in Chromium and stored
// through save_order_recommendation_pdf, five times; prints each round and
// the medians. Aim: within 10 s, file under 20 MB, and the page never held
// up for long.
//
//   COMMAND_SERVER=… TAVREL_CLI=… TAVREL_DATAGEN=… [BENCH_ROUNDS=5] node bench/order-pdf.bench.mjs
//
// The lines are the orders of a busy-year weekly run, each twice; the second
// copy gets another valid GTIN so that every line draws its own symbol.
// Besides wall times it prints the CPU time of the browser and the server,
// which stays comparable on a machine shared with other work.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openTestPage, startHarness } from '../tests/browser/orderPdfHarness.mjs';
import { longOrderList, makeWeeklyRun } from '../tests/browser/weeklyRun.mjs';

const { COMMAND_SERVER, TAVREL_CLI, TAVREL_DATAGEN } = process.env;
if (!COMMAND_SERVER || !TAVREL_CLI || !TAVREL_DATAGEN) {
  console.error('COMMAND_SERVER, TAVREL_CLI and TAVREL_DATAGEN name the programs');
  process.exit(2);
}
const LINES = 1500;
const TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// CPU seconds used so far by this process's descendants (the browser's
// processes and the command server): a figure that, unlike wall time, does
// not grow when other work shares the machine.
function descendantsCpuSeconds() {
  const parent = new Map();
  const ticks = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(entry), Number(fields[1]));
      ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]) + Number(fields[13]) + Number(fields[14]));
    } catch {
      // ended meanwhile
    }
  }
  let total = 0;
  for (const [pid, t] of ticks) {
    for (let p = parent.get(pid); p; p = parent.get(p)) {
      if (p === process.pid) {
        total += t;
        break;
      }
    }
  }
  return total / TICKS;
}
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);

const work = mkdtempSync(join(tmpdir(), 'tavrel-order-pdf-bench-'));
const outputDir = join(work, 'exports');
mkdirSync(outputDir);
const dataHome = join(work, 'xdg');
let harness;
try {
  const run = makeWeeklyRun({ cli: TAVREL_CLI, datagen: TAVREL_DATAGEN, dataHome, work, profile: 'busy-year' });
  const orders = run.rows.map((r) => r.order);
  const rows = longOrderList(orders, LINES);
  console.log(`weekly run: ${orders.length} orders; printing ${rows.length} lines; load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);

  harness = await startHarness({ server: COMMAND_SERVER, dataHome, seconds: 900 });
  await openTestPage(harness);
  // A first short list loads the writers; then the page is no longer routed.
  await harness.page.evaluate(async ({ rows }) => {
    await window.orderPdfTest.renderOrderListPdf({ rows, showZeroRows: true });
  }, { rows: rows.slice(0, 2) });
  await harness.stopServingPage();
  const rounds = [];
  for (let i = 0; i < ROUNDS; i++) {
    const cpuStart = descendantsCpuSeconds();
    // The longest the page went without running a timer: how long the
    // window would stop answering.
    const r = await harness.page.evaluate(
      async ({ rows }) => {
        const t = window.orderPdfTest;
        let last = performance.now();
        let longestPause = 0;
        const ticks = setInterval(() => {
          const now = performance.now();
          longestPause = Math.max(longestPause, now - last);
          last = now;
        }, 5);
        const t0 = performance.now();
        window.benchPdf = await t.renderOrderListPdf({ rows, packageOverrides: new Map(), showZeroRows: true });
        const renderMs = performance.now() - t0;
        clearInterval(ticks);
        return { renderMs, longestPause, heapMb: performance.memory?.usedJSHeapSize / 2 ** 20 };
      },
      { rows },
    );
    const cpuRendered = descendantsCpuSeconds();
    Object.assign(
      r,
      await harness.page.evaluate(
        async ({ outputDir, runId }) => {
          const t = window.orderPdfTest;
          const bytes = window.benchPdf;
          // The arguments' JSON text two ways: through a list of numbers
          // filled in place, and as the bridge writes it from the bytes.
          let t0 = performance.now();
          const list = new Array(bytes.length);
          for (let i = 0; i < bytes.length; i++) list[i] = bytes[i];
          const viaList = JSON.stringify({ request: { outputDir, pdfBytes: list, weeklyCockpitRunId: runId } });
          const viaListMs = performance.now() - t0;
          t0 = performance.now();
          const direct = t.argumentsText({ request: { outputDir, pdfBytes: bytes, weeklyCockpitRunId: runId } });
          const listMs = performance.now() - t0;
          if (direct !== viaList) throw new Error('the two texts differ');
          t0 = performance.now();
          const saved = await t.invokeCommand('save_order_recommendation_pdf', {
            request: { outputDir, pdfBytes: bytes, weeklyCockpitRunId: runId },
          });
          window.benchPdf = null;
          return { listMs, viaListMs, saveMs: performance.now() - t0, path: saved.outputPdfPath };
        },
        { outputDir, runId: run.id },
      ),
    );
    r.totalMs = r.renderMs + r.saveMs;
    r.renderCpu = cpuRendered - cpuStart;
    r.saveCpu = descendantsCpuSeconds() - cpuRendered;
    const lines = await harness.page.evaluate(async ({ rows }) => {
      const t0 = performance.now();
      await window.orderPdfTest.buildPrintedLines(rows, new Map(), true);
      return performance.now() - t0;
    }, { rows });
    r.linesMs = lines;
    const info = execFileSync('pdfinfo', [r.path], { encoding: 'utf8' });
    r.pages = Number(/^Pages:\s+(\d+)/m.exec(info)[1]);
    r.megabytes = statSync(r.path).size / 2 ** 20;
    rounds.push(r);
    console.log(
      `round ${i + 1}: render ${r.renderMs.toFixed(0)} ms (CPU ${r.renderCpu.toFixed(1)} s; the printed lines alone ${r.linesMs.toFixed(0)} ms; ` +
        `longest pause ${r.longestPause.toFixed(0)} ms), save ${r.saveMs.toFixed(0)} ms (its arguments' text ${r.listMs.toFixed(0)} ms, through a list of numbers ${r.viaListMs.toFixed(0)} ms; ` +
        `CPU ${r.saveCpu.toFixed(1)} s), total ${r.totalMs.toFixed(0)} ms, ` +
        `${r.pages} pages, ${r.megabytes.toFixed(2)} MB, JS heap ${r.heapMb?.toFixed(0)} MB`,
    );
  }
  const median = (key) => rounds.map((r) => r[key]).sort((a, b) => a - b)[Math.floor(ROUNDS / 2)];
  console.log(
    `median of ${ROUNDS}: render ${median('renderMs').toFixed(0)} ms (CPU ${median('renderCpu').toFixed(1)} s; longest pause ${median('longestPause').toFixed(0)} ms), ` +
      `save ${median('saveMs').toFixed(0)} ms (arguments' text ${median('listMs').toFixed(0)} ms, through a list ${median('viaListMs').toFixed(0)} ms; CPU ${median('saveCpu').toFixed(1)} s), total ${median('totalMs').toFixed(0)} ms, ` +
      `file ${median('megabytes').toFixed(2)} MB; load average ${readFileSync('/proc/loadavg', 'utf8').split(' ')[0]}`,
  );
} finally {
  await harness?.close();
  rmSync(work, { recursive: true, force: true });
}
