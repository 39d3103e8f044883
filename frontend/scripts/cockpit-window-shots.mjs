// Screenshots of the weekly cockpit in the window's own web view under Xvfb,
// after weekly runs on generated data (busy-year by default): the first week
// after the data, a run for a week a month earlier (so that the next run has
// drugs already met and a previous prediction to check), and the first week
// again. The earlier prediction is dated back to the day before its week, as
// if it had been made then; made today, it could never be checked.
// The page's clock stands three months after the week, so that the dead-stock
// box has candidates. Three rows to decide get another of their packages, as
// a pharmacist would pick one, for the pictures of changed packages; the
// loading state is photographed too. The pictures land in --out
// (build/cockpit-window-shots unless given).
//
// With --pdf-rounds N the shown run then gets 1,500 approved order lines (its
// orders repeated, as the order-list benchmark prints them) and the window
// writes the order-list PDF N times through the screen's button, timed from
// the click to the file's name on screen; the PDFs land in --out/pdf.
//
//   node scripts/cockpit-window-shots.mjs [--build ../build] [--profile busy-year] [--out DIR] [--pdf-rounds N]
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { longOrderList, makeWeeklyRun, weeklyPrediction } from '../tests/browser/weeklyRun.mjs';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, value, i, all) => (i % 2 === 0 ? [...pairs, [value.replace(/^--/, ''), all[i + 1]]] : pairs), []),
);
const frontend = resolve(import.meta.dirname, '..');
const build = resolve(args.build ?? join(frontend, '..', 'build'));
const out = resolve(args.out ?? join(build, 'cockpit-window-shots'));
const profile = args.profile ?? 'busy-year';
const cli = join(build, 'tavrelorrin-cli');

const work = mkdtempSync(join(tmpdir(), 'tavrel-cockpit-shots-'));
const dataHome = join(work, 'xdg');
const env = { ...process.env, XDG_DATA_HOME: dataHome };
const call = (command, payload) =>
  JSON.parse(execFileSync(cli, [command, JSON.stringify(payload)], { env, encoding: 'utf8', maxBuffer: 1 << 30 }));

function runFor(start, end, drugMasterPath) {
  return call('run_weekly_cockpit', {
    request: {
      prediction: weeklyPrediction({ start, end, drugMasterPath }),
      stockSnapshotId: null,
      highCostOrderAmountThreshold: 10000,
    },
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The shown run with 1,500 approved lines to print, then the window's rounds.
function timePdf(shown) {
  const file = join(dataHome, 'tavrelorrin', 'weekly_cockpit', `${shown.id}.json`);
  const stored = JSON.parse(readFileSync(file, 'utf8'));
  const printed = stored.rows.filter((r) => r.order.requiredQuantity > 0);
  const template = printed[0];
  const rows = longOrderList(printed.map((r) => r.order), 1500).map((order) => ({
    ...template,
    order,
    group: 'order_now',
    decision: { ...template.decision, status: 'approved' },
  }));
  const summary = { ...stored.summary, orderNowCount: 1500, needsReviewCount: 0, noActionCount: 0, approvedCount: 1500, skippedCount: 0 };
  writeFileSync(file, JSON.stringify({ ...stored, rows, summary }, null, 2));
  const pdfOut = join(out, 'pdf');
  mkdirSync(pdfOut, { recursive: true });
  const report = execFileSync(
    'xvfb-run',
    ['-a', '-s', '-screen 0 1600x1000x24 -nolisten tcp', join(build, 'tavrelorrin-cockpit-window-shots'), pdfOut, '--pdf', args['pdf-rounds']],
    { env: { ...env, GSETTINGS_BACKEND: 'memory', NO_AT_BRIDGE: '1' }, encoding: 'utf8' },
  );
  process.stdout.write(report);
  const rounds = [...report.matchAll(/^pdf (.*)$/gm)].map((m) => JSON.parse(m[1]));
  const figure = (key) => median(rounds.map((r) => r[key])).toFixed(0);
  console.log(
    `order-list PDF in the window, 1,500 lines, median of ${rounds.length}: click → file name on screen ${figure('totalMs')} ms, ` +
      `file ${(median(rounds.map((r) => r.bytes)) / 2 ** 20).toFixed(2)} MB`,
  );}

try {
  const first = makeWeeklyRun({ cli, datagen: join(build, 'tavrelorrin-datagen'), dataHome, work, profile });
  const { predictionStartDate: start, predictionEndDate: end } = first.conditions;
  const lastWeek = new Date(`${start}T00:00:00Z`);
  lastWeek.setUTCMonth(lastWeek.getUTCMonth() - 1);
  const day = (date, days) => new Date(date.getTime() + days * 86_400_000).toISOString().slice(0, 10);
  const { drugMasterPath } = call('get_settings', {});
  runFor(day(lastWeek, 0), day(lastWeek, 6), drugMasterPath);
  const predictions = join(dataHome, 'tavrelorrin', 'inventory_predictions');
  for (const name of readdirSync(predictions).filter((f) => f.startsWith('inventory_prediction_'))) {
    const snapshot = JSON.parse(readFileSync(join(predictions, name), 'utf8'));
    if (snapshot.predictionStartDate !== day(lastWeek, 0)) continue;
    snapshot.generatedAt = `${day(lastWeek, -1)}T09:00:00+00:00`;
    writeFileSync(join(predictions, name), JSON.stringify(snapshot, null, 2));
  }
  let shown = runFor(start, end, drugMasterPath);
  // Another package for the first rows to decide that have one.
  const changed = shown.rows
    .filter((r) => r.group !== 'no_action' && r.order.packageCandidates.length > 1)
    .slice(0, 3)
    .map((r) => {
      const chosen = r.decision.selectedPackageKey ?? r.order.selectedPackage?.packageKey;
      const other = r.order.packageCandidates.find((c) => c.packageKey !== chosen);
      console.log(`changed package: ${r.order.drugName}: ${r.order.selectedPackage?.label ?? '-'} → ${other.label}`);
      return { row: r, decision: { drugKey: r.order.drugKey, status: r.decision.status, selectedPackageKey: other.packageKey } };
    });
  if (changed.length > 0) {
    shown = call('update_weekly_cockpit_decisions', { request: { runId: shown.id, decisions: changed.map((c) => c.decision) } });
  }
  // The page's clock three months on, with no claims since: the dead-stock
  // box then has candidates to count.
  const clock = new Date(`${start}T09:00:00`);
  clock.setMonth(clock.getMonth() + 3);
  console.log(
    `${profile}: ${shown.rows.length} rows (order now ${shown.summary.orderNowCount}, needs review ${shown.summary.needsReviewCount}, ` +
      `no action ${shown.summary.noActionCount}), ${shown.forecastReviewRows.length} forecast checks`,
  );
  execFileSync(
    'xvfb-run',
    [
      '-a', '-s', '-screen 0 1600x1000x24 -nolisten tcp', join(build, 'tavrelorrin-cockpit-window-shots'), out,
      '--clock', clock.toISOString(),
      '--changed', JSON.stringify(changed.map((c) => c.row.order.drugName)),
    ],
    { env: { ...env, GSETTINGS_BACKEND: 'memory', NO_AT_BRIDGE: '1' }, stdio: 'inherit' },
  );
  console.log(`screenshots: ${out}`);
  if (args['pdf-rounds']) timePdf(shown);
} finally {
  rmSync(work, { recursive: true, force: true });
}
