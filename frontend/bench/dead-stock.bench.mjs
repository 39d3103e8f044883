// Benchmark: the weekly cockpit's dead-stock candidates on a year of saved
// claims (the busy-year data set, one saved dataset a month, and a weekly run
// on the twelfth month), computed in Chromium through the command server as
// the screen does when it opens. Aim: the candidates within 2 s of opening,
// the page's memory under 500 MB.
//
//   COMMAND_SERVER=… TAVREL_CLI=… TAVREL_DATAGEN=… [BENCH_ROUNDS=5] [BENCH_STATE=DIR] [BENCH_LATER_MONTHS=N] node bench/dead-stock.bench.mjs
//
// On the morning of the run the busy year's stock has no candidate (every
// stocked drug was dispensed lately); BENCH_LATER_MONTHS=N stands the clock N
// months later, when the drugs not dispensed since become candidates and the
// computation does all of its steps.
//
// Setting up the year takes a few minutes; with BENCH_STATE it is built in
// DIR once and reused by later runs.
//
// Chromium runs here with no test driver attached: a driver's network
// inspection holds a copy of every answer and costs several times what the
// page itself spends on large answers. The page (the browser tests' dead-stock
// page) gets its bridge and a clock standing on the morning of the run from
// its address; this script's server hands it its files and passes its
// commands on to the command server. Each measurement is one page load in a
// fresh browser, so the renderer's peak resident memory (VmHWM) is its own:
//   blank    the page alone, loaded;
//   open     the panel as the screen opens: the latest run and the dataset
//            list, then the panel's reads and computation, until it shows them;
//   reduced  the panel's reads alone, then the computation alone;
//   full     the same with every dataset read in full (get_receipt_dataset)
//            and the computation as on those records.
// Each round prints them with the CPU time of the server and the renderer
// (from the browser's start: the page's own loading included); then the
// medians.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { buildTestPage } from '../tests/browser/deadStockHarness.mjs';
import { contentSecurityPolicy, PAGE_TYPES, pageBase as testPageBase } from '../tests/browser/testPage.mjs';
import { startServer } from '../tests/browser/harness.mjs';
import { makeWeeklyRun } from '../tests/browser/weeklyRun.mjs';

const { COMMAND_SERVER, TAVREL_CLI, TAVREL_DATAGEN, BENCH_STATE } = process.env;
if (!COMMAND_SERVER || !TAVREL_CLI || !TAVREL_DATAGEN) {
  console.error('COMMAND_SERVER, TAVREL_CLI and TAVREL_DATAGEN name the programs');
  process.exit(2);
}
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
const MB = 2 ** 20;
const TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// CPU seconds and peak memory of this script's descendants, by kind.
function processes() {
  const parent = new Map();
  const seen = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmdline = readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      const kind = cmdline.includes('command-server') ? 'server' : cmdline.includes('--type=renderer') ? 'renderer' : 'browser';
      const hwm = /^VmHWM:\s+(\d+) kB/m.exec(readFileSync(`/proc/${entry}/status`, 'utf8'));
      parent.set(Number(entry), Number(fields[1]));
      seen.set(Number(entry), { kind, cpu: (Number(fields[11]) + Number(fields[12])) / TICKS, peakMb: hwm ? Number(hwm[1]) / 1024 : 0 });
    } catch {
      // ended meanwhile
    }
  }
  const mine = [];
  for (const [pid, p] of seen) {
    for (let up = parent.get(pid); up; up = parent.get(up)) {
      if (up === process.pid) {
        mine.push(p);
        break;
      }
    }
  }
  return mine;
}
const cpuOf = (kind) => processes().filter((p) => p.kind === kind).reduce((sum, p) => sum + p.cpu, 0);

const work = BENCH_STATE ?? mkdtempSync(join(tmpdir(), 'tavrel-dead-stock-bench-'));
const dataHome = join(work, 'xdg');
const builtRun = join(work, 'run.json');
let commandServer;
let pageServer;
let scratch;
try {
  const setupStart = Date.now();
  if (!existsSync(builtRun)) {
    rmSync(dataHome, { recursive: true, force: true });
    mkdirSync(work, { recursive: true });
    const made = makeWeeklyRun({ cli: TAVREL_CLI, datagen: TAVREL_DATAGEN, dataHome, work, profile: 'busy-year', monthlyDatasets: true });
    writeFileSync(builtRun, JSON.stringify(made));
  }
  const run = JSON.parse(readFileSync(builtRun, 'utf8'));
  // "Now" is the morning the run was made: the day before its period.
  const now = new Date(`${run.conditions.predictionStartDate}T09:00:00`);
  now.setDate(now.getDate() - 1);
  now.setMonth(now.getMonth() + Number(process.env.BENCH_LATER_MONTHS ?? 0));
  const folder = join(dataHome, 'tavrelorrin', 'receipt_datasets');
  const files = readdirSync(folder);
  const bytes = files.reduce((sum, f) => sum + readFileSync(join(folder, f)).length, 0);
  console.log(
    `setting up: ${((Date.now() - setupStart) / 1000).toFixed(0)} s; ${files.length} saved datasets, ` +
      `${(bytes / MB).toFixed(1)} MB stored; run ${run.id}; now ${now.toString()}`,
  );

  scratch = mkdtempSync(join(tmpdir(), 'tavrel-dead-stock-bench-page-'));
  const pageDir = join(scratch, 'dist');
  await buildTestPage(pageDir);
  const started = await startServer({ program: COMMAND_SERVER, dataHome, seconds: 3600 });
  commandServer = started.process;
  const policy = contentSecurityPolicy();
  const PAGE_BASE = testPageBase('dead-stock');
  let reportResult = () => {};
  pageServer = http.createServer((request, response) => {
    const path = new URL(request.url, 'http://page').pathname;
    if (path.startsWith('/__command/')) {
      // The command server reads a body of a stated length only.
      const chunks = [];
      request.on('data', (chunk) => chunks.push(chunk));
      request.on('end', () => {
        const body = Buffer.concat(chunks);
        const forwarded = http.request(
          `${started.base}${path}`,
          { method: 'POST', headers: { 'X-Tavrel-Token': started.token, 'content-length': body.length } },
          (answer) => {
            response.writeHead(answer.statusCode, { 'content-type': 'application/json' });
            answer.pipe(response);
          },
        );
        forwarded.end(body);
      });
    } else if (path === '/bench-result') {
      let text = '';
      request.on('data', (chunk) => (text += chunk));
      request.on('end', () => {
        response.end('');
        reportResult(JSON.parse(text));
      });
    } else if (path.startsWith(PAGE_BASE)) {
      try {
        const name = path.slice(PAGE_BASE.length) || 'index.html';
        response.writeHead(200, { 'content-type': PAGE_TYPES[extname(name)] ?? 'application/octet-stream', 'content-security-policy': policy });
        response.end(readFileSync(join(pageDir, name)));
      } catch {
        response.writeHead(404).end();
      }
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => pageServer.listen(0, '127.0.0.1', resolve));
  const pageBase = `http://127.0.0.1:${pageServer.address().port}`;

  // One page load in a fresh browser: its result, CPU times and the renderer's peak.
  async function measure(mode) {
    const result = new Promise((resolve) => (reportResult = resolve));
    const cpu = { server: cpuOf('server'), renderer: 0 };
    const browser = spawn(
      '/usr/bin/chromium',
      [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--enable-precise-memory-info',
        `--user-data-dir=${mkdtempSync(join(scratch, 'chromium-'))}`,
        `${pageBase}${PAGE_BASE}index.html?bench=${mode}&now=${encodeURIComponent(now.toISOString())}`,
      ],
      { stdio: 'ignore' },
    );
    const r = await result;
    const renderers = processes().filter((p) => p.kind === 'renderer');
    r.serverCpu = cpuOf('server') - cpu.server;
    r.rendererCpu = renderers.reduce((sum, p) => sum + p.cpu, 0);
    r.peakMb = Math.max(0, ...renderers.map((p) => p.peakMb));
    r.heapMb = r.heap / MB;
    browser.kill();
    await new Promise((resolve) => browser.on('exit', resolve));
    if (r.failure) throw new Error(`${mode}: ${r.failure}`);
    return r;
  }

  const rounds = [];
  for (let i = 0; i < ROUNDS; i++) {
    const blank = await measure('blank');
    const open = await measure('open');
    const reduced = await measure('reduced');
    const full = await measure('full');
    const at = (t) => ((t - open.start) / 1000).toFixed(2);
    const reads = open.commandLog.filter((e) => e.command === 'get_dead_stock_events');
    const opening = open.commandLog
      .filter((e) => e.command !== 'get_dead_stock_events')
      .map((e) => `${e.command} ${at(e.sent)}-${at(e.answered)}`)
      .concat(`get_dead_stock_events ${at(Math.min(...reads.map((e) => e.sent)))}-${at(Math.max(...reads.map((e) => e.answered)))} s`)
      .join(', ');
    rounds.push({
      openMs: open.ms,
      openServerCpu: open.serverCpu,
      openRendererCpu: open.rendererCpu,
      openPeakMb: open.peakMb,
      blankPeakMb: blank.peakMb,
      openHeapMb: open.heapMb,
      reducedReadMs: reduced.readMs,
      reducedComputeMs: reduced.computeMs,
      fullReadMs: full.readMs,
      fullComputeMs: full.computeMs,
      fullServerCpu: full.serverCpu,
      fullRendererCpu: full.rendererCpu,
      fullPeakMb: full.peakMb,
      fullHeapMb: full.heapMb,
    });
    console.log(
      `round ${i + 1}: "${open.text.replace(/自動送信.*$/, '')}" after ${open.ms.toFixed(0)} ms ` +
        `(CPU: server ${open.serverCpu.toFixed(1)} s, renderer ${open.rendererCpu.toFixed(1)} s), ` +
        `JS heap ${open.heapMb.toFixed(0)} MB, renderer peak ${open.peakMb.toFixed(0)} MB (the page alone ${blank.peakMb.toFixed(0)} MB)\n` +
        `  opening: ${opening}\n` +
        `  reads alone ${reduced.readMs.toFixed(0)} ms, computation ${reduced.computeMs.toFixed(0)} ms ` +
        `(${reduced.events} events, ${reduced.items} stock items, ${reduced.candidates} candidates)\n` +
        `  read in full: ${full.readMs.toFixed(0)} ms + computation ${full.computeMs.toFixed(0)} ms ` +
        `(CPU: server ${full.serverCpu.toFixed(1)} s, renderer ${full.rendererCpu.toFixed(1)} s), ` +
        `JS heap ${full.heapMb.toFixed(0)} MB, renderer peak ${full.peakMb.toFixed(0)} MB, ${full.candidates} candidates`,
    );
  }
  const median = (key) => rounds.map((r) => r[key]).sort((a, b) => a - b)[Math.floor(rounds.length / 2)];
  const f = (key, digits = 0) => median(key).toFixed(digits);
  if (rounds.length > 0) {
    console.log(
      `median of ${rounds.length}: candidates shown after ${f('openMs')} ms (CPU: server ${f('openServerCpu', 1)} s, ` +
        `renderer ${f('openRendererCpu', 1)} s), JS heap ${f('openHeapMb')} MB, renderer peak ${f('openPeakMb')} MB ` +
        `(the page alone ${f('blankPeakMb')} MB); ` +
        `reads ${f('reducedReadMs')} ms, computation ${f('reducedComputeMs')} ms; ` +
        `read in full: ${f('fullReadMs')} ms + computation ${f('fullComputeMs')} ms (CPU: server ${f('fullServerCpu', 1)} s, ` +
        `renderer ${f('fullRendererCpu', 1)} s), JS heap ${f('fullHeapMb')} MB, renderer peak ${f('fullPeakMb')} MB; ` +
        `load average ${readFileSync('/proc/loadavg', 'utf8').split(' ')[0]}`,
    );
  }
} finally {
  pageServer?.close();
  commandServer?.kill();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
  if (!BENCH_STATE) rmSync(work, { recursive: true, force: true });
}
