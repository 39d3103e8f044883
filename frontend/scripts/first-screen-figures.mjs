// Figures of the first screen, measured rather than asserted:
//  1. the first screen's JavaScript and CSS after gzip (goal: at most 200 KB);
//  2. the time from starting build/tavrelorrin to the first screen painted in
//     its window under Xvfb (goal: under 1 s), median of five runs, for a fresh
//     profile (the consent screen) and for a profile that has consented (the
//     shell, then the weekly cockpit in it).
// Paint is seen by the window probe, which polls the window's pixels every few
// milliseconds for a colour that only the rendered screen has and prints the
// steady-clock time it first saw it; this script notes the same clock when it
// starts the program.
//
//   node scripts/first-screen-figures.mjs [--build ../build] [--runs 5]
//       [--compare OTHER_BUILD [--compare-env K=V,...]] [--env K=V,...]
//       [--only consent,shell,cockpit,white]
//
// With --compare the runs alternate between the two builds' programs (each
// folder needs tavrelorrin, tavrelorrin-window-probe and tavrelorrin-cli), so
// that both see the same machine, and each scenario prints both medians and
// their ratio. --only picks scenarios by their first word.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, value, i, all) => (i % 2 === 0 ? [...pairs, [value.replace(/^--/, ''), all[i + 1]]] : pairs), []),
);
const frontend = resolve(import.meta.dirname, '..');
const build = resolve(args.build ?? join(frontend, '..', 'build'));
const runs = Number(args.runs ?? 5);
const compare = args.compare ? resolve(args.compare) : null;
const only = args.only ? args.only.split(',') : null;
const programsIn = (folder, env = {}) => ({
  env,
  program: join(folder, 'tavrelorrin'),
  probe: join(folder, 'tavrelorrin-window-probe'),
  cli: join(folder, 'tavrelorrin-cli'),
});
const envOf = (text) => (text ? Object.fromEntries(text.split(',').map((kv) => kv.split('='))) : {});
const extraEnv = envOf(args.env);
// The other side's own additions (with --compare), e.g. to try a setting.
const compareEnv = envOf(args['compare-env']);

// ---- 1. Bundle size

function bundleSize() {
  const dist = join(frontend, 'dist');
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const assets = [...html.matchAll(/(?:src|href)="(\/assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]);
  const rows = assets.map((path) => {
    const bytes = readFileSync(join(dist, path));
    return { path, raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length };
  });
  return { rows, total: rows.reduce((sum, row) => sum + row.gzip, 0) };
}

// ---- 2. Time to the first screen painted

function startXvfb() {
  return new Promise((resolvePromise, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-noreset'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    xvfb.stdout.once('data', (chunk) => resolvePromise({ xvfb, display: `:${String(chunk).trim()}` }));
    xvfb.once('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
}

// A desktop has a session bus and an accessibility bus; without them GLib's
// D-Bus autolaunch and the accessibility bridge stall start-up for seconds,
// which is not what a pharmacist sees. So the runs get a session bus of their
// own and the bridge is left out (NO_AT_BRIDGE).
function startSessionBus() {
  return new Promise((resolvePromise, reject) => {
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
    bus.stdout.once('data', (chunk) => resolvePromise({ bus, address: String(chunk).trim() }));
    bus.once('exit', (code) => reject(new Error(`dbus-daemon ended with ${code}`)));
  });
}

const FRESH_COLOUR = '005fb8'; // the consent screen's primary label and active tab
const SHELL_COLOUR = 'ebf6ff'; // the current route's light-blue fill in the side bar
const TILE_COLOUR = 'f5f8fa'; // the weekly cockpit's tiles (the side bar shows it only under the pointer)

async function oneRun(display, busAddress, { consented, colour }, { program, probe, cli, env: sideEnv }) {
  const data = mkdtempSync(join(tmpdir(), 'tavrel-figures-'));
  const env = { ...process.env, DISPLAY: display, XDG_DATA_HOME: data, GSETTINGS_BACKEND: 'memory',
    DBUS_SESSION_BUS_ADDRESS: busAddress, NO_AT_BRIDGE: '1', ...extraEnv, ...sideEnv };
  try {
    if (consented) {
      const request = JSON.stringify({
        request: {
          termsVersion: 'tavrel_orrin_terms_2026_07_01',
          privacyVersion: 'tavrel_orrin_privacy_2026_07_01',
          dpaVersion: 'tavrel_orrin_dpa_2026_07_01',
        },
      });
      const seeded = spawnSync(cli, ['accept_legal_consent', request], { env });
      if (seeded.status !== 0) throw new Error(`consent not seeded: ${seeded.stderr}`);
    }
    const watcher = spawn(
      probe,
      ['--title', 'TavrelOrrin', '--width', '1240', '--height', '820', '--min-width', '1024', '--min-height', '720',
        '--color', colour ?? (consented ? SHELL_COLOUR : FRESH_COLOUR), '--timeout', '60', '--interval', '100',
        '--png', join(data, 'window.png')],
      { env, stdio: ['ignore', 'pipe', 'inherit'] },
    );
    // Both ends are awaited from the start: a probe that gives up at once
    // (or a program that ends early) must not leave the run waiting forever.
    const watcherEnded = new Promise((r) => watcher.once('exit', r));
    let out = '';
    watcher.stdout.on('data', (chunk) => (out += chunk));
    await new Promise((r) => setTimeout(r, 200));
    const started = process.hrtime.bigint();
    const app = spawn(program, [], { env, stdio: 'ignore' });
    const appEnded = new Promise((r) => app.once('exit', r));
    const code = await watcherEnded;
    app.kill();
    await appEnded;
    const m = out.match(/painted=yes painted_at_ns=(\d+)/);
    if (code !== 0 || !m) throw new Error(`the probe saw no first screen: ${out}`);
    return Number(BigInt(m[1]) - started) / 1e6;
  } finally {
    rmSync(data, { recursive: true, force: true });
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const size = bundleSize();
for (const row of size.rows) console.log(`${row.path}: ${row.raw} bytes, ${row.gzip} bytes gzip`);
console.log(`first screen JS+CSS gzip: ${(size.total / 1024).toFixed(1)} KiB (goal ≤ 200 KB) ${size.total <= 200_000 ? 'OK' : 'OVER'}`);

const { xvfb, display } = await startXvfb();
const { bus, address } = await startSessionBus();
try {
  // The web view's first white paint (before the page's own screen) tells
  // how much of the time is the host and WebKit starting up.
  const scenarios = [
    { label: 'consent screen (fresh profile)', consented: false },
    { label: 'shell (consent given)', consented: true },
    // The side bar comes before the cockpit's code is read; this is when
    // the cockpit itself shows.
    { label: 'weekly cockpit in the shell (consent given)', consented: true, colour: TILE_COLOUR },
    { label: 'web view first painted white (fresh profile)', consented: false, colour: 'ffffff' },
  ].filter((scenario) => !only || only.some((word) => scenario.label.startsWith(word)));
  const sides = compare ? [['build', programsIn(build)], ['compare', programsIn(compare, compareEnv)]] : [['build', programsIn(build)]];
  for (const scenario of scenarios) {
    const times = new Map(sides.map(([name]) => [name, []]));
    for (let i = 0; i < runs; i += 1) {
      // Alternate which side goes first, so neither always follows the other.
      const order = i % 2 === 0 ? sides : [...sides].reverse();
      for (const [name, programs] of order) {
        try {
          times.get(name).push(await oneRun(display, address, scenario, programs));
        } catch (error) {
          console.log(`  run ${i + 1} (${name}) of ${scenario.label} failed: ${error.message}`);
        }
      }
    }
    const { label } = scenario;
    for (const [name, values] of times) {
      if (values.length === 0) continue;
      const side = compare ? ` [${name}]` : '';
      console.log(
        `start to first screen painted, ${label}${side}: median ${median(values).toFixed(0)} ms ` +
          `(runs ${values.map((t) => t.toFixed(0)).join(', ')} ms; goal < 1000 ms)`,
      );
    }
    if (compare && times.get('build').length > 0 && times.get('compare').length > 0) {
      const ratio = median(times.get('build')) / median(times.get('compare'));
      // Neighbouring runs see the same load on the machine: the median of
      // their ratios shrugs off load that comes and goes during the runs.
      const pairs = times.get('build').slice(0, times.get('compare').length).map((t, i) => t / times.get('compare')[i]);
      console.log(`  ${label}: build / compare = ${ratio.toFixed(3)} (medians), ${median(pairs).toFixed(3)} (median of run pairs)`);
    }
  }
} finally {
  bus.kill();
  xvfb.kill();
}
