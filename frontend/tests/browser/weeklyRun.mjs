// A weekly run made by the real back end on generated data, through the
// command-line driver: what the order-list tests print from.
//
//   makeWeeklyRun({ cli, datagen, dataHome, work, profile, days }) → the run as the back end answered it
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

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

  const prediction = (filePaths, savedDatasetIds) => ({
    predictionStartDate: start,
    predictionEndDate: end,
    earlyWindowDays: 0,
    lateWindowDays: 0,
    historyMonths: 3,
    filePaths,
    savedDatasetIds,
    drugMasterPath: drugMaster,
    businessDayAdjustment: true,
    includeAcute: true,
    includePrn: true,
    includeTopicalOnly: true,
    businessDays: { monday: true, tuesday: true, wednesday: true, thursday: true, friday: true, saturday: true, sunday: false },
    safetyFactors: { high: 1.1, medium: 1.25, low: 1.5 },
    useApprovedCorrections: true,
    useVisitCycleLearning: true,
    useApprovedSeasonalCorrections: true,
  });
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
