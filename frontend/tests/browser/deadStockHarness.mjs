// The dead-stock box's browser harness: Debian's Chromium on a test page that
// Vite builds from the weekly cockpit's own modules (tests/browser/dead-stock),
// served under the command server's origin with the application's content
// security policy, and the real back end behind the bridge.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { CHROMIUM_FLAGS, startServer } from './harness.mjs';

const frontend = fileURLToPath(new URL('../../', import.meta.url));
export const PAGE_BASE = '/__test__/dead-stock/';
export const PAGE_TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

export function contentSecurityPolicy() {
  const config = JSON.parse(readFileSync(join(frontend, '../config/tavrelorrin.json'), 'utf8'));
  return config.app.security.csp.map(([name, sources]) => [name, ...sources].join(' ')).join('; ');
}

// The window's message handler: commands go to the command server; the page
// calls no host service.
function messageHandlerShim({ token }) {
  window.webkit = {
    messageHandlers: {
      tavrel: {
        async postMessage(message) {
          if (typeof message.command !== 'string') return { ok: false, value: 'no host services in the test harness' };
          const answer = await fetch(`/__command/${encodeURIComponent(message.command)}`, {
            method: 'POST',
            headers: { 'X-Tavrel-Token': token },
            body: JSON.stringify(message.args ?? null),
          });
          return answer.json();
        },
      },
    },
  };
}

// `dataHome` is the XDG_DATA_HOME the server works on. Each openPage() gives
// a fresh browser context (and so a fresh renderer process); `setup(context)`
// runs before the page loads, to record or hold commands with context.route.
// Builds the test page into `outDir`, to be served under PAGE_BASE.
export async function buildTestPage(outDir) {
  await build({
    configFile: false,
    root: join(frontend, 'tests/browser/dead-stock'),
    base: PAGE_BASE,
    logLevel: 'error',
    plugins: [react(), tailwindcss()],
    build: { outDir, emptyOutDir: true, modulePreload: false, assetsInlineLimit: 0 },
  });
}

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
  const policy = contentSecurityPolicy();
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
      await context.addInitScript(messageHandlerShim, { token });
      await context.route(`${base}${PAGE_BASE}**`, (route) => {
        const path = new URL(route.request().url()).pathname.slice(PAGE_BASE.length) || 'index.html';
        try {
          route.fulfill({
            status: 200,
            contentType: PAGE_TYPES[extname(path)] ?? 'application/octet-stream',
            headers: { 'content-security-policy': policy },
            body: readFileSync(join(outDir, path)),
          });
        } catch {
          route.fulfill({ status: 404, body: '' });
        }
      });
      if (setup) await setup(context);
      const page = await context.newPage();
      await page.goto(`${base}${PAGE_BASE}index.html`);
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
