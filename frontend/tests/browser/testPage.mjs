// What the browser harnesses of single test pages share: a page that Vite
// builds from the screens' own modules (a folder under tests/browser),
// served under the command server's origin with the application's content
// security policy, and a stand-in for the window's message handler that
// passes commands to the command server.
import { readFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const frontend = fileURLToPath(new URL('../../', import.meta.url));
export const PAGE_TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };

// Where the page of tests/browser/<folder> is served.
export const pageBase = (folder) => `/__test__/${folder}/`;

export function contentSecurityPolicy() {
  const config = JSON.parse(readFileSync(join(frontend, '../config/tavrelorrin.json.in'), 'utf8'));
  return config.app.security.csp.map(([name, sources]) => [name, ...sources].join(' ')).join('; ');
}

// Builds the page of tests/browser/<folder> into `outDir`.
export async function buildTestPage(folder, outDir, plugins = []) {
  await build({
    configFile: false,
    root: join(frontend, 'tests/browser', folder),
    base: pageBase(folder),
    logLevel: 'error',
    plugins,
    build: { outDir, emptyOutDir: true, modulePreload: false, assetsInlineLimit: 0 },
  });
}

// The window's message handler, in the page: commands go to the command
// server, host services are refused; policy violations are kept in
// window.__violations.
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
          // Large arguments as a blob: the browser reports a text body to
          // the test driver whole, some 20 MB for a long order list, and that
          // copy (which the window does not make) would cost more than
          // everything else of the save. Small ones stay text, which a
          // test's route can read.
          const args = message.args ?? 'null';
          const answer = await fetch(`/__command/${encodeURIComponent(message.command)}`, {
            method: 'POST',
            headers: { 'X-Tavrel-Token': token },
            body: args.length > 1_000_000 ? new Blob([args]) : args,
          });
          return answer.json();
        },
      },
    },
  };
}

// Gives a browser context the message handler and the built page of
// tests/browser/<folder> at `base`.
export async function serveTestPage(context, { base, token, folder, outDir }) {
  await context.addInitScript(messageHandlerShim, { token });
  const policy = contentSecurityPolicy();
  const at = pageBase(folder);
  await context.route(`${base}${at}**`, (route) => {
    const path = new URL(route.request().url()).pathname.slice(at.length) || 'index.html';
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
  return `${base}${at}index.html`;
}
