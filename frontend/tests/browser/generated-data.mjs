// Generated data for the browser tests: one data set of the data generator
// (claims files, drug master, HOT code master ZIP, stock CSVs of three vendor
// styles) and a few hand-made files beside it, plus small page helpers.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { patience } from './harness.mjs';

// The generator sits beside the command server in the build folder.
export function datagenProgram() {
  assert.ok(process.env.COMMAND_SERVER, 'COMMAND_SERVER names the test server program');
  return join(dirname(process.env.COMMAND_SERVER), 'tavrelorrin-datagen');
}

export function generateData({ profile = 'small', seed = 1 } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'tavrel-browser-generated-'));
  execFileSync(datagenProgram(), ['--profile', profile, '--seed', String(seed), '--out', dir], { stdio: 'pipe' });
  const manifest = JSON.parse(readFileSync(join(dir, 'manifest.json'), 'utf8'));
  const at = (relative) => join(dir, relative);
  const stockFile = (fragment) => {
    const file = manifest.stock.files.find((f) => f.path.includes(fragment));
    assert.ok(file, `no generated stock file ${fragment}`);
    return { ...file, path: at(file.path) };
  };
  const data = {
    dir,
    manifest,
    at,
    // The claims files of the data set's own pharmacy, and another pharmacy's.
    ownClaims: manifest.claimsFiles.filter((f) => !f.path.includes('other_pharmacy') && !f.copyOf).map((f) => at(f.path)),
    otherClaims: manifest.claimsFiles.filter((f) => f.path.includes('other_pharmacy')).map((f) => at(f.path)),
    drugMasterZip: at(manifest.drugMaster.zip),
    hotZip: at(manifest.packageMaster.zip),
    hotRows: manifest.packageMaster.rows,
    stock: {
      codes: stockFile('current_stock.csv'),
      tabBom: stockFile('zaiko_tab_utf8bom.txt'),
      yj: stockFile('zaiko_yj_cp932.csv'),
    },
    // The HOT master's plain edition: 24 columns, no sales package unit code.
    plainHotFile() {
      const header = Array.from({ length: 24 }, (_, i) => `列${i + 1}`).join(',');
      const rows = [1, 2, 3].map((n) =>
        [`100000${n}010101`, `100000${n}`, '01', '01', '01', `4900000000${n}0`, '1149001F1010', '1149001F1010', `62000000${n}`, '',
          '告示名', `販売名${n}`, `レセ名${n}`, '1錠', 'ＰＴＰ', '10', '錠', '100', '錠', '内', 'テスト製薬', 'テスト製薬', '1', '20260401'].join(','),
      );
      const file = at('MEDIS20260531.txt');
      writeFileSync(file, [header, ...rows].join('\r\n') + '\r\n');
      return file;
    },
    remove() {
      rmSync(dir, { recursive: true, force: true });
    },
  };
  return data;
}

// Imports a stock CSV through the back end with the columns it infers, as the
// stock panel does when nothing is changed.
export async function importStockCsv(h, filePath, stockAsOfDate) {
  const preview = await h.command('preview_stock_csv', { filePath });
  const inferred = await h.command('infer_stock_csv_columns', {
    headers: preview.headers,
    sampleRows: preview.rows,
    headerSignature: preview.headerSignature,
  });
  await h.command('import_stock_snapshot_command', {
    request: { filePath, stockAsOfDate, columnMapping: inferred.mapping },
  });
}

// Chooses an item of a Radix select named by its label.
// Chosen from the keyboard, as a user tabbing through the mapping would: on a
// loaded machine a pointer click on an option now and then left the list open
// with nothing chosen. The list is waited out before anything else is read.
export async function chooseOption(page, selectName, optionName) {
  const select = page.getByRole('combobox', { name: selectName, exact: true });
  await select.focus();
  await select.press('Enter');
  const list = page.getByRole('listbox');
  await list.waitFor();
  await list.getByRole('option', { name: optionName, exact: true }).press('Enter');
  await list.waitFor({ state: 'detached' });
}

// Records every call of one command: its arguments, in order. With `answer`,
// the command is answered by the test instead of the back end (for commands
// that would start the operating system's open tool).
export async function recordCommand(context, base, name, { answer } = {}) {
  const calls = [];
  await context.route(`${base}/__command/${name}`, async (route) => {
    calls.push(JSON.parse(route.request().postData() ?? 'null'));
    if (answer === undefined) await route.continue();
    else await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer(calls.length)) });
  });
  return calls;
}

export async function openRoute(h, label, options) {
  const page = await h.openApp(options);
  await page.getByRole('navigation', { name: '主要ナビゲーション' }).getByRole('button', { name: label }).click();
  return page;
}

// The page's own calendar date, as the stock panel sends it.
export function pageLocalDate(page) {
  return page.evaluate(() => {
    const now = new Date();
    return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
  });
}

// Fails when anything of the main area reaches past the window's width, or
// when the window itself (not the main area) can scroll.
export async function assertOnlyMainScrolls(page, name) {
  const overflow = await page.evaluate(() => {
    const main = document.querySelector('main') ?? document.body;
    const wide = [...main.querySelectorAll('*')].filter((el) => {
      if (el.closest('.overflow-x-auto')) return false;
      const box = el.getBoundingClientRect();
      return box.width > 0 && box.right > document.documentElement.clientWidth + 1;
    });
    const root = document.documentElement;
    return {
      pageScrollsSideways: root.scrollWidth > root.clientWidth,
      // Only the main area scrolls; the window itself never does.
      pageScrollsDown: root.scrollHeight > root.clientHeight,
      wide: wide.slice(0, 5).map((el) => `${el.tagName} ${el.className}`),
    };
  });
  assert.deepEqual(overflow, { pageScrollsSideways: false, pageScrollsDown: false, wide: [] }, `${name}: something overflows`);
}

// Waits until a recorded command has been called n times. `calls` is the
// recording itself or a function that reads it afresh (a filtered copy
// never grows).
export async function waitForCalls(calls, n, timeoutMs = patience) {
  const current = typeof calls === 'function' ? calls : () => calls;
  const end = Date.now() + timeoutMs;
  while (current().length < n) {
    assert.ok(Date.now() < end, `expected ${n} calls, saw ${current().length}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
