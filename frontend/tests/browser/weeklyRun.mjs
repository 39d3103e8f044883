// A weekly run made by the real back end on generated data, through the
// command-line driver: what the order-list tests print from.
//
//   makeWeeklyRun({ cli, datagen, dataHome, work, profile, days }) → the run as the back end answered it
//   longOrderList(orders, count) → a long order list made from a run's orders
//   weeklyPrediction({ start, end, filePaths, savedDatasetIds, drugMasterPath }) → a run's prediction request
//   builtTools() → { cli, datagen }: the driver and the generator beside the command server
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { patience, startHarness } from './harness.mjs';

// The driver and the data generator of the build the command server comes
// from, unless the environment names others.
export function builtTools() {
  const build = dirname(process.env.COMMAND_SERVER);
  return {
    cli: process.env.TAVREL_CLI ?? join(build, 'tavrelorrin-cli'),
    datagen: process.env.TAVREL_DATAGEN ?? join(build, 'tavrelorrin-datagen'),
  };
}

// The prediction part of a weekly run's request, with the screen's defaults.
export function weeklyPrediction({ start, end, filePaths = [], savedDatasetIds = [], drugMasterPath }) {
  return {
    predictionStartDate: start,
    predictionEndDate: end,
    earlyWindowDays: 0,
    lateWindowDays: 0,
    historyMonths: 3,
    filePaths,
    savedDatasetIds,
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
  };
}

// With `monthlyDatasets`, every month but the last is first stored on its own
// by a prediction (one saved dataset a month, as a pharmacy that brings each
// month's claims in turn keeps them), and the run takes the last month's files
// with those datasets.
export function makeWeeklyRun({ cli, datagen, dataHome, work, profile = 'weekly-small', days = 7, monthlyDatasets = false }) {
  const data = join(work, 'data');
  execFileSync(datagen, ['--profile', profile, '--out', data], { stdio: 'ignore' });
  const manifest = JSON.parse(readFileSync(join(data, 'manifest.json'), 'utf8'));
  const call = (command, payload) => {
    const args = payload === undefined ? [command] : [command, JSON.stringify(payload)];
    const out = execFileSync(cli, args, {
      env: { ...process.env, XDG_DATA_HOME: dataHome },
      maxBuffer: 1 << 30,
      encoding: 'utf8',
    });
    return JSON.parse(out);
  };

  const consent = call('get_legal_consent');
  call('accept_legal_consent', {
    request: {
      termsVersion: consent.currentTermsVersion,
      privacyVersion: consent.currentPrivacyVersion,
      dpaVersion: consent.currentDpaVersion,
    },
  });
  const drugMaster = join(data, manifest.drugMaster.csv);
  call('update_settings', { settings: { ...call('get_settings'), drugMasterPath: drugMaster } });
  call('import_hot_code_master_command', { filePath: join(data, manifest.packageMaster.zip) });

  // One pharmacy's original files, and the day after their last month.
  const files = manifest.claimsFiles.filter((f) => f.pharmacy === manifest.claimsFiles[0].pharmacy && !f.copyOf);
  const lastMonth = files.map((f) => String(f.month)).sort().at(-1).replace('-', '');
  const year = Number(lastMonth.slice(0, 4));
  const month = Number(lastMonth.slice(4, 6));
  const iso = (y, m, d) => new Date(Date.UTC(y, m - 1, d)).toISOString().slice(0, 10);
  const start = iso(year, month + 1, 1);
  const end = iso(year, month + 1, days);

  const stockCsv = join(data, manifest.stock.csv);
  const preview = call('preview_stock_csv', { filePath: stockCsv });
  const inferred = call('infer_stock_csv_columns', {
    headers: preview.headers,
    sampleRows: preview.rows,
    headerSignature: preview.headerSignature,
  });
  call('import_stock_snapshot_command', {
    request: { filePath: stockCsv, stockAsOfDate: iso(year, month + 1, 0), columnMapping: inferred.mapping },
  });

  const prediction = (filePaths, savedDatasetIds) =>
    weeklyPrediction({ start, end, filePaths, savedDatasetIds, drugMasterPath: drugMaster });
  let runFiles = files;
  if (monthlyDatasets) {
    const monthOf = (f) => String(f.month).replace('-', '');
    const earlier = [...new Set(files.map(monthOf))].sort().slice(0, -1);
    for (const month of earlier) {
      const paths = files.filter((f) => monthOf(f) === month).map((f) => join(data, f.path));
      call('predict_inventory', { request: prediction(paths, []) });
    }
    runFiles = files.filter((f) => monthOf(f) === lastMonth);
  }
  const savedDatasetIds = monthlyDatasets ? call('get_receipt_datasets').map((d) => d.id) : [];

  return call('run_weekly_cockpit', {
    request: {
      prediction: prediction(
        runFiles.map((f) => join(data, f.path)),
        savedDatasetIds,
      ),
      stockSnapshotId: null,
      highCostOrderAmountThreshold: 10000,
    },
  });
}

function checkDigit(first13) {
  let sum = 0;
  for (let i = 12, w = 3; i >= 0; i--, w = 4 - w) sum += Number(first13[i]) * w;
  return String((10 - (sum % 10)) % 10);
}
const otherGtin = (gtin) => (gtin && gtin.length === 14 ? `0${gtin.slice(1, 13)}${checkDigit(`0${gtin.slice(1, 13)}`)}` : gtin);

// `count` order lines from a run's orders, each order repeated as often as
// needed; a repeat gets its own drug key and another valid GTIN, so that
// every line draws its own symbol.
export function longOrderList(orders, count) {
  const rows = [];
  for (let copy = 0; rows.length < count && orders.length > 0; copy++) {
    for (const o of orders) {
      if (rows.length === count) break;
      if (copy === 0) {
        rows.push(o);
        continue;
      }
      const recode = (c) => ({ ...c, salesPackageUnitCode: otherGtin(c.salesPackageUnitCode) });
      rows.push({
        ...o,
        drugKey: `${o.drugKey}#${copy}`,
        salesPackageUnitCode: otherGtin(o.salesPackageUnitCode),
        selectedPackage: o.selectedPackage && recode(o.selectedPackage),
        packageCandidates: o.packageCandidates.map(recode),
      });
    }
  }
  return rows;
}

// Approves the given rows of a stored run through the real back end, each
// with its chosen package, else the order's own.
export function approveRows(h, runId, rows) {
  return h.command('update_weekly_cockpit_decisions', {
    request: {
      runId,
      decisions: rows.map((r) => ({
        drugKey: r.order.drugKey,
        status: 'approved',
        selectedPackageKey: r.decision.selectedPackageKey ?? r.order.selectedPackage?.packageKey ?? null,
      })),
    },
  });
}

// The dead-stock box's clock: three months after the run with no claims
// since, when the drugs left in stock have gone idle.
export function deadStockClock(run) {
  const clock = new Date(`${run.conditions.predictionStartDate}T09:00:00`);
  clock.setMonth(clock.getMonth() + 3);
  return clock;
}

// A cockpit at 1240x820 on a fresh data folder with a stored weekly run of
// monthly datasets whose first three rows that need an order are approved;
// `clock` is when the dead-stock box has candidates. `close` ends it all.
export async function startCockpitWithApprovals(prefix) {
  const h = await startHarness({ viewport: { width: 1240, height: 820 } });
  const work = mkdtempSync(join(tmpdir(), prefix));
  const run = makeWeeklyRun({ ...builtTools(), dataHome: h.dataHome, work, monthlyDatasets: true });
  await approveRows(h, run.id, run.rows.filter((r) => r.group !== 'no_action').slice(0, 3));
  const close = async () => {
    await h.close();
    rmSync(work, { recursive: true, force: true });
  };
  return { h, work, run, clock: deadStockClock(run), close };
}

// Waits for `count` whole files in `folder`.
export async function filesIn(folder, count) {
  const deadline = Date.now() + patience;
  for (;;) {
    // A file being written has a temporary name until it is complete.
    const files = readdirSync(folder).filter((name) => !name.includes('.tmp-'));
    if (files.length >= count) return files;
    if (Date.now() >= deadline) throw new Error(`${folder} holds ${files.length} files, not ${count}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
