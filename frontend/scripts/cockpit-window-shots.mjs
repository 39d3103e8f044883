// Screenshots of the weekly cockpit in the window's own web view under Xvfb,
// after weekly runs on generated data (busy-year by default): the first week
// after the data, a run for a week a month earlier (so that the next run has
// drugs already met and a previous prediction to check), and the first week
// again. The earlier prediction is dated back to the day before its week, as
// if it had been made then; made today, it could never be checked.
// The pictures land in --out (build/cockpit-window-shots unless given).
//
//   node scripts/cockpit-window-shots.mjs [--build ../build] [--profile busy-year] [--out DIR]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { makeWeeklyRun } from '../tests/browser/weeklyRun.mjs';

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
      prediction: {
        predictionStartDate: start,
        predictionEndDate: end,
        earlyWindowDays: 0,
        lateWindowDays: 0,
        historyMonths: 3,
        filePaths: [],
        savedDatasetIds: [],
        drugMasterPath,
        businessDayAdjustment: true,
        includeAcute: true,
        includePrn: true,
        includeTopicalOnly: true,
        businessDays: { monday: true, tuesday: true, wednesday: true, thursday: true, friday: true, saturday: true, sunday: false },
        safetyFactors: { high: 1.1, medium: 1.25, low: 1.5 },
        useApprovedCorrections: true,
        useVisitCycleLearning: true,
        useApprovedSeasonalCorrections: true,
      },
      stockSnapshotId: null,
      highCostOrderAmountThreshold: 10000,
    },
  });
}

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
  const shown = runFor(start, end, drugMasterPath);
  console.log(
    `${profile}: ${shown.rows.length} rows (order now ${shown.summary.orderNowCount}, needs review ${shown.summary.needsReviewCount}, ` +
      `no action ${shown.summary.noActionCount}), ${shown.forecastReviewRows.length} forecast checks`,
  );
  execFileSync(
    'xvfb-run',
    ['-a', '-s', '-screen 0 1600x1000x24 -nolisten tcp', join(build, 'tavrelorrin-cockpit-window-shots'), out],
    { env: { ...env, GSETTINGS_BACKEND: 'memory', NO_AT_BRIDGE: '1' }, stdio: 'inherit' },
  );
  console.log(`screenshots: ${out}`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
