// An export that failed because of its folder asks for a folder at the next
// export, on every screen that remembers one, and says so: the folder pulled
// away after an export, a file chosen as the folder, a folder that takes no
// new file. The failures are real, from the back end; the tests run as root,
// for whom a read-only mode is no bar, so the folder that takes no file is
// /proc, which refuses new files to anyone.
//
//   COMMAND_SERVER=… TAVREL_CLI=… TAVREL_DATAGEN=… node --test tests/browser/export-folder-again.browser.test.mjs
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openRoute } from './generated-data.mjs';
import { filesIn, startCockpitWithApprovals } from './weeklyRun.mjs';

const AGAIN = '次の出力では出力先フォルダを選び直します。';
const NO_FOLDER = '出力先フォルダが見つかりません。';
const TAKES_NO_FILE = '/proc';

let h;
let work;
let clock;
let folders = 0;

let close;

before(async () => {
  ({ h, work, clock, close } = await startCockpitWithApprovals('tavrel-export-folder-'));
});

after(async () => {
  await close?.();
});

const errorBox = (page) => page.getByTestId('error-box');
const folderDialogs = () => h.host.calls.filter((c) => c.operation === 'dialog:open').length;

function newFolder() {
  const path = join(work, `out-${++folders}`);
  mkdirSync(path);
  return path;
}

function aFile() {
  const path = join(work, `file-${++folders}.txt`);
  writeFileSync(path, 'a file, not a folder');
  return path;
}

async function openCockpit() {
  const page = await h.openApp({ setup: (context) => context.clock.setFixedTime(clock) });
  await page.getByRole('tablist', { name: '週次在庫の分類' }).waitFor();
  await page.getByRole('button', { name: '候補CSVを作成' }).and(page.locator(':enabled')).waitFor();
  return page;
}

async function openAdoptedList() {
  const page = await openRoute(h, '採用薬リスト');
  await page.getByTestId('saved-dataset').getByRole('button', { name: '使用する' }).first().click();
  return page;
}

const EXPORTS = {
  csv: (page) => page.getByTestId('export-box').getByRole('button', { name: 'CSV' }),
  pdf: (page) => page.getByRole('button', { name: '発注PDF・バーコード' }),
  deadStock: (page) => page.getByRole('button', { name: '候補CSVを作成' }),
  adopted: (page) => page.getByRole('button', { name: '採用薬CSVを書き出す' }),
};

// name, the screen, the folder the dialog answers, and the exports: `before`
// writes into the folder, which `breakIt` then takes away; `failing` fails
// there with `message`; `next` asks for a folder again and writes into it.
const CASES = [
  { name: 'cockpit: the folder removed after a CSV, the PDF fails', open: openCockpit, folder: newFolder, before: 'csv', breakIt: (f) => rmSync(f, { recursive: true }), failing: 'pdf', message: NO_FOLDER, next: 'csv' },
  { name: 'cockpit: a file as the folder, the dead-stock CSV fails', open: openCockpit, folder: aFile, failing: 'deadStock', message: NO_FOLDER, next: 'pdf' },
  { name: 'cockpit: a folder that takes no file, the CSV fails', open: openCockpit, folder: () => TAKES_NO_FILE, failing: 'csv', message: 'CSVを書き込めませんでした。', next: 'deadStock' },
  { name: 'cockpit: a folder that takes no file, the PDF fails', open: openCockpit, folder: () => TAKES_NO_FILE, failing: 'pdf', message: 'PDFを書き込めませんでした。', next: 'pdf' },
  { name: 'cockpit: a folder that takes no file, the dead-stock CSV fails', open: openCockpit, folder: () => TAKES_NO_FILE, failing: 'deadStock', message: 'デッドストック候補CSVを書き込めませんでした。', next: 'csv' },
  { name: 'adopted-drug list: the folder removed after an export', open: openAdoptedList, folder: newFolder, before: 'adopted', breakIt: (f) => rmSync(f, { recursive: true }), failing: 'adopted', message: NO_FOLDER, next: 'adopted' },
  { name: 'adopted-drug list: a folder that takes no file', open: openAdoptedList, folder: () => TAKES_NO_FILE, failing: 'adopted', message: 'CSVを書き込めませんでした。', next: 'adopted' },
];

for (const c of CASES) {
  test(c.name, async () => {
    const page = await c.open();
    const folder = c.folder();
    h.host.queueOpen(folder);
    if (c.before) {
      await EXPORTS[c.before](page).click();
      await filesIn(folder, 1);
      c.breakIt(folder);
    }
    const asked = folderDialogs();
    await EXPORTS[c.failing](page).and(page.locator(':enabled')).click();
    await errorBox(page).getByText(`${c.message}${AGAIN}`, { exact: true }).waitFor();
    // Asked once at the first export of the screen, not again before the failure.
    const failedAt = c.before ? asked : asked + 1;
    assert.equal(folderDialogs(), failedAt);
    if (c.open === openAdoptedList) assert.equal(await page.getByTestId('output-dir').textContent(), '未選択');
    await h.screenshot(page, `export-folder-again-${c.name.replace(/[^a-z0-9]+/gi, '-').toLowerCase()}`);

    // The next export asks for a folder, and writes there.
    const good = newFolder();
    h.host.queueOpen(good);
    await EXPORTS[c.next](page).and(page.locator(':enabled')).click();
    await filesIn(good, 1);
    assert.equal(folderDialogs(), failedAt + 1, 'the folder is asked for again');
    await errorBox(page).waitFor({ state: 'detached' });
  });
}
