// The order-list PDF's browser harness: Debian's Chromium on a test page that
// Vite builds from the weekly cockpit's own modules, served under the
// command server's origin with the application's content security policy,
// and the real back end behind the bridge.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM_FLAGS, startServer } from './harness.mjs';
import { buildTestPage, serveTestPage } from './testPage.mjs';

export async function startHarness({ server, dataHome, seconds = 300 }) {
  const work = mkdtempSync(join(tmpdir(), 'tavrel-order-pdf-page-'));
  const outDir = join(work, 'dist');
  await buildTestPage('order-pdf', outDir);

  const { process: serverProcess, base, token } = await startServer({ program: server, dataHome, seconds });

  const profile = join(work, 'profile');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1240, height: 820 },
  });
  const url = await serveTestPage(context, { base, token, folder: 'order-pdf', outDir });
  const page = context.pages()[0] ?? (await context.newPage());

  return {
    page,
    url,
    // The test page is served by routing, which holds up every request of
    // the browser and passes it through this driver, the save command's MBs
    // of arguments included: a cost the window does not have. Once the page
    // and its modules are loaded, a benchmark stops it.
    async stopServingPage() {
      await context.unrouteAll({ behavior: 'wait' });
    },
    async close() {
      await context.close();
      serverProcess.kill();
      rmSync(work, { recursive: true, force: true });
    },
  };
}

// Loads the test page and waits for its module.
export async function openTestPage(harness) {
  await harness.page.goto(harness.url);
  await harness.page.waitForFunction(() => window.orderPdfTest !== undefined);
}
