// Figures of the pre-import screen, measured rather than asserted, in Chromium
// against the real back end (the browser tests' harness), medians of five runs:
//  1. a 20,000-line stock CSV: from choosing the file to its preview on screen
//     (goal: 1 s), then from "インポート" to the saved notice (goal: 1 s more);
//  2. a HOT code master ZIP of 40,000 entries: from choosing the file to its
//     preview on screen (goal: 2 s).
//
//   COMMAND_SERVER=../build/tavrelorrin-command-server node scripts/import-figures.mjs [--runs 5]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHarness } from '../tests/browser/harness.mjs';

const runsArg = process.argv.indexOf('--runs');
const runs = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 5;
const scratch = mkdtempSync(join(tmpdir(), 'tavrel-import-figures-'));

// A stock CSV of one vendor's layout with 20,000 lines.
function writeStockCsv() {
  const lines = ['レセプト電算コード,YJコード,薬品名,在庫数,単位,在庫金額,棚位置'];
  for (let i = 0; i < 20_000; i += 1) {
    const code = String(620_000_000 + i);
    const yj = `${String(1_000_000 + i).padStart(7, '0')}F1${String(i % 1000).padStart(3, '0')}`;
    lines.push(`${code},${yj},"テスト薬${i}錠10mg",${i % 600},錠,${(i % 600) * 12},${'ABCDEF'[i % 6]}-${1 + (i % 20)}`);
  }
  const path = join(scratch, 'stock_20000.csv');
  writeFileSync(path, lines.join('\r\n') + '\r\n');
  return path;
}

// A HOT code master ZIP with sales package unit codes and 40,000 entries.
function writeHotZip() {
  const header = Array.from({ length: 25 }, (_, i) => `列${i + 1}`).join(',');
  const rows = [header];
  for (let i = 0; i < 40_000; i += 1) {
    const product = 1_000_000 + Math.floor(i / 3);
    const k = (i % 3) + 1;
    rows.push(
      [`${product}010${k}01`, product, '01', `0${k}`, '01', `49${String(product * 10 + k).padStart(11, '0')}`, '1149001F1010',
        '1149001F1010', String(620_000_000 + Math.floor(i / 3)), '', `告示名${i}`, `販売名${i}`, `レセ名${i}`, '1錠', 'ＰＴＰ',
        '10', '錠', String(100 * k), '錠', '内', 'テスト製薬', 'テスト製薬', '1', '20260401', `1149${String(i).padStart(10, '0')}`].join(','),
    );
  }
  const text = join(scratch, 'MEDIS20260531_h.txt');
  writeFileSync(text, rows.join('\r\n') + '\r\n');
  const zip = join(scratch, 'h20260531_h.zip');
  execFileSync('python3', ['-c', 'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z: z.write(sys.argv[2], "MEDIS20260531_h.txt")', zip, text]);
  return zip;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function timed(action, done) {
  const start = performance.now();
  await action();
  await done();
  return performance.now() - start;
}

const h = await startHarness({ viewport: { width: 1240, height: 820 } });
try {
  await h.seedConsent();
  const stockCsv = writeStockCsv();
  const hotZip = writeHotZip();
  const stockPreview = [];
  const stockImport = [];
  const hotPreview = [];
  for (let run = 0; run < runs; run += 1) {
    h.resetData();
    await h.seedConsent();
    const page = await h.openApp();
    await page.getByRole('navigation', { name: '主要ナビゲーション' }).getByRole('button', { name: /事前インポート/ }).click();
    const panel = page.getByTestId('stock-panel');
    await panel.getByText('保存済み現在庫データはありません。').waitFor();

    h.host.queueOpen(stockCsv);
    stockPreview.push(
      await timed(
        () => page.getByRole('button', { name: '現在庫CSVファイルを選択' }).click(),
        () => page.getByRole('table', { name: '現在庫CSVプレビュー' }).locator('tbody tr').nth(4).waitFor(),
      ),
    );
    stockImport.push(
      await timed(
        () => panel.getByRole('button', { name: 'インポート', exact: true }).click(),
        () => panel.getByTestId('stock-import-result').waitFor(),
      ),
    );

    h.host.queueOpen(hotZip);
    hotPreview.push(
      await timed(
        () => page.getByRole('button', { name: 'HOTファイルを選択' }).click(),
        () => page.getByRole('table', { name: 'HOTコードマスタープレビュー' }).locator('tbody tr').nth(9).waitFor(),
      ),
    );
  }
  const row = (name, values, goal) =>
    console.log(`${name.padEnd(44)} median ${median(values).toFixed(0).padStart(5)} ms (goal ${goal} ms); runs ${values.map((v) => v.toFixed(0)).join(', ')}`);
  row('stock CSV 20,000 lines: choose -> preview', stockPreview, 1000);
  row('stock CSV 20,000 lines: import -> saved', stockImport, 1000);
  row('HOT master ZIP 40,000 entries: choose -> preview', hotPreview, 2000);
} finally {
  await h.close();
  rmSync(scratch, { recursive: true, force: true });
}
