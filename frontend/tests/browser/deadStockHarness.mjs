// The dead-stock box's browser harness: Debian's Chromium on a test page that
// Vite builds from the weekly cockpit's own modules (tests/browser/dead-stock),
// served under the command server's origin with the application's content
// security policy, and the real back end behind the bridge.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { chromium } from 'playwright-core';
import { CHROMIUM_FLAGS, startServer } from './harness.mjs';
import { buildTestPage as buildPage, serveTestPage } from './testPage.mjs';

// Builds the test page into `outDir`, to be served under pageBase('dead-stock').
export const buildTestPage = (outDir) => buildPage('dead-stock', outDir, [react(), tailwindcss()]);

// `dataHome` is the XDG_DATA_HOME the server works on. Each openPage() gives
// a fresh browser context (and so a fresh renderer process); `setup(context)`
// runs before the page loads, to record or hold commands with context.route.
export async function startHarness({ server, dataHome, seconds = 300 }) {
  const work = mkdtempSync(join(tmpdir(), 'tavrel-dead-stock-page-'));
  const outDir = join(work, 'dist');
  await buildTestPage(outDir);

  const { process: serverProcess, base, token } = await startServer({ program: server, dataHome, seconds });
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
  });
  let context;

  const harness = {
    base,
    browser,
    get context() {
      return context;
    },

    async openPage({ setup } = {}) {
      await context?.close();
      context = await browser.newContext({ viewport: { width: 1240, height: 820 } });
      const url = await serveTestPage(context, { base, token, folder: 'dead-stock', outDir });
      if (setup) await setup(context);
      const page = await context.newPage();
      await page.goto(url);
      await page.waitForFunction(() => window.deadStockTest !== undefined);
      return page;
    },

    // Runs a command against the same back end, from the test.
    async command(name, args = {}) {
      const response = await fetch(`${base}/__command/${encodeURIComponent(name)}`, {
        method: 'POST',
        headers: { 'X-Tavrel-Token': token },
        body: JSON.stringify(args),
      });
      const answer = await response.json();
      if (!answer.ok) throw Object.assign(new Error(`${name} failed`), { value: answer.value });
      return answer.value;
    },

    async close() {
      await context?.close();
      await browser.close();
      serverProcess.kill();
      rmSync(work, { recursive: true, force: true });
    },
  };
  return harness;
}
