// The order-list PDF's browser harness: Debian's Chromium on a test page that
// Vite builds from the weekly cockpit's own modules, served under the
// command server's origin with the application's content security policy,
// and the real back end behind the bridge.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { CHROMIUM_FLAGS, startServer } from './harness.mjs';
import { build } from 'vite';


const frontend = fileURLToPath(new URL('../../', import.meta.url));
const PAGE_BASE = '/__test__/order-pdf/';
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };

export function contentSecurityPolicy() {
  const config = JSON.parse(readFileSync(join(frontend, '../config/tavrelorrin.json'), 'utf8'));
  return config.app.security.csp.map(([name, sources]) => [name, ...sources].join(' ')).join('; ');
}

function messageHandlerShim({ token }) {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) =>
    window.__violations.push(`${e.effectiveDirective} ${e.blockedURI} ${e.sample}`),
  );
  window.webkit = {
    messageHandlers: {
      tavrel: {
        async postMessage(message) {
          if (typeof message.command !== 'string') return { ok: false, value: 'no host services in the test harness' };
          // The arguments' JSON as a blob: the browser reports a text or
          // byte body to the test driver whole, some 30 MB for a long order
          // list, and that copy (which the window does not make) would cost
          // more than everything else of the save.
          const answer = await fetch(`/__command/${encodeURIComponent(message.command)}`, {
            method: 'POST',
            headers: { 'X-Tavrel-Token': token },
            body: new Blob([JSON.stringify(message.args ?? null)]),
          });
          return answer.json();
        },
      },
    },
  };
}

export async function startHarness({ server, dataHome, seconds = 300 }) {
  const work = mkdtempSync(join(tmpdir(), 'tavrel-order-pdf-page-'));
  const outDir = join(work, 'dist');
  await build({
    configFile: false,
    root: join(frontend, 'tests/browser/order-pdf'),
    base: PAGE_BASE,
    logLevel: 'error',
    build: { outDir, emptyOutDir: true, modulePreload: false, assetsInlineLimit: 0 },
  });

  const { process: serverProcess, base, token } = await startServer({ program: server, dataHome, seconds });

  const profile = join(work, 'profile');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1240, height: 820 },
  });
  await context.addInitScript(messageHandlerShim, { token });
  const policy = contentSecurityPolicy();
  await context.route(`${base}${PAGE_BASE}**`, (route) => {
    const path = new URL(route.request().url()).pathname.slice(PAGE_BASE.length) || 'index.html';
    try {
      const body = readFileSync(join(outDir, path));
      route.fulfill({
        status: 200,
        contentType: TYPES[extname(path)] ?? 'application/octet-stream',
        headers: { 'content-security-policy': policy },
        body,
      });
    } catch {
      route.fulfill({ status: 404, body: '' });
    }
  });
  const page = context.pages()[0] ?? (await context.newPage());

  return {
    page,
    url: `${base}${PAGE_BASE}index.html`,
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
