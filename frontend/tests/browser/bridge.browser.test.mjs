// Browser tests of the embedded front end in Debian's Chromium, against the
// real back end through the test-only command server (never the shipped
// program). The page's message handler is stood in for by a shim that posts
// each command to the server; everything behind it is the real dispatcher.
//
//   node --test tests/browser/   (COMMAND_SERVER=path/to/tavrelorrin-command-server)
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import ts from 'typescript';

const server = process.env.COMMAND_SERVER;
const screenshot = process.env.BROWSER_SCREENSHOT;
const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// The bridge module itself, compiled for the page so the tests call the very
// code the screens use.
const bridgeModule = ts.transpileModule(readFileSync(new URL('../../src/lib/bridge.ts', import.meta.url), 'utf8'), {
  compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
}).outputText;

function messageHandlerShim() {
  window.webkit = {
    messageHandlers: {
      tavrel: {
        async postMessage(message) {
          if (typeof message.command !== 'string') return { ok: false, value: 'no host services in the test harness' };
          const answer = await fetch(`/__command/${encodeURIComponent(message.command)}`, {
            method: 'POST',
            body: JSON.stringify(message.args ?? null),
          });
          return answer.json();
        },
      },
    },
  };
}

let serverProcess;
let base;
let context;
let page;
let dataHome;
let profile;

before(async () => {
  assert.ok(server, 'COMMAND_SERVER names the test server program');
  dataHome = mkdtempSync(join(tmpdir(), 'tavrel-browser-data-'));
  profile = mkdtempSync(join(tmpdir(), 'tavrel-browser-profile-'));
  serverProcess = spawn(server, ['--seconds', '120'], {
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  base = await new Promise((resolve, reject) => {
    let text = '';
    serverProcess.stdout.on('data', (chunk) => {
      text += chunk;
      const m = text.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/);
      if (m) resolve(m[1]);
    });
    serverProcess.on('exit', (code) => reject(new Error(`command server ended with ${code}`)));
  });
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1240, height: 820 },
  });
  await context.addInitScript(messageHandlerShim);
  await context.route(`${base}/__test__/bridge.js`, (route) =>
    route.fulfill({ status: 200, contentType: 'text/javascript', body: bridgeModule }),
  );
  page = context.pages()[0] ?? (await context.newPage());
});

after(async () => {
  await context?.close();
  serverProcess?.kill();
  for (const dir of [dataHome, profile]) if (dir) rmSync(dir, { recursive: true, force: true });
});

describe('the embedded page', () => {
  test('shows the security status that came through the bridge', async () => {
    const response = await page.goto(`${base}/`);
    assert.equal(await page.title(), 'TavrelOrrin');
    const meta = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', 'content');
    assert.equal(response.headers()['content-security-policy'], meta);
    await page.getByTestId('bridge-ok').waitFor({ timeout: 10000 });
    assert.equal(await page.getByTestId('security-localOnly').textContent(), 'はい');
    assert.equal(await page.getByTestId('security-telemetryEnabled').textContent(), 'いいえ');
    assert.equal(await page.getByTestId('security-uploadEnabled').textContent(), 'いいえ');
    if (screenshot) await page.screenshot({ path: screenshot });
  });
});

describe('invokeCommand', () => {
  const call = (command, args) =>
    page.evaluate(
      async ([name, payload]) => {
        const { invokeCommand } = await import('/__test__/bridge.js');
        try {
          return { resolved: await invokeCommand(name, payload) };
        } catch (error) {
          return { rejected: error };
        }
      },
      [command, args],
    );

  test('resolves with the command result', async () => {
    const answer = await call('get_settings');
    assert.equal(answer.resolved.csvWithBom, true);
    assert.equal(answer.resolved.decimalPlaces, 2);
    assert.deepEqual(await call('get_app_security_status'), {
      resolved: {
        localOnly: true,
        telemetryEnabled: false,
        uploadEnabled: false,
        rawReceiptLoggingEnabled: false,
        updateCheckEnabled: true,
      },
    });
  });

  test('a command that fails rejects with its error object', async () => {
    assert.deepEqual(await call('reveal_in_finder', { path: '/nonexistent/tavrel/file.csv' }), {
      rejected: { code: 'FILE_NOT_FOUND', message: 'ファイルが見つかりません。' },
    });
  });

  test('an unknown command and a missing argument reject with the dispatcher text', async () => {
    assert.deepEqual(await call('no_such_command'), { rejected: 'Command no_such_command not found' });
    assert.deepEqual(await call('reveal_in_finder', {}), {
      rejected:
        'invalid args `path` for command `reveal_in_finder`: command reveal_in_finder missing required key path',
    });
  });

  test('results survive a round trip through the back end', async () => {
    const settings = (await call('get_settings')).resolved;
    const changed = { ...settings, decimalPlaces: 3, drugMasterPath: '/tmp/薬価マスター.csv' };
    assert.deepEqual(await call('update_settings', { settings: changed }), { resolved: changed });
    assert.deepEqual(await call('get_settings'), { resolved: changed });
  });
});

describe('the content security policy', () => {
  test('blocks an inline script', async () => {
    const result = await page.evaluate(
      () =>
        new Promise((resolve) => {
          document.addEventListener('securitypolicyviolation', (e) => resolve(e.effectiveDirective), { once: true });
          const script = document.createElement('script');
          script.textContent = 'window.__inlineRan = true;';
          document.body.append(script);
          setTimeout(() => resolve('no violation'), 3000);
        }),
    );
    assert.equal(result, 'script-src-elem');
    assert.equal(await page.evaluate(() => window.__inlineRan), undefined);
  });

  test('blocks a request to another origin', async () => {
    const result = await page.evaluate(async () => {
      const violation = new Promise((resolve) =>
        document.addEventListener('securitypolicyviolation', (e) => resolve(e.effectiveDirective), { once: true }),
      );
      let fetched;
      try {
        await fetch('http://127.0.0.2:9/collect');
        fetched = 'reached';
      } catch {
        fetched = 'refused';
      }
      return { fetched, directive: await Promise.race([violation, new Promise((r) => setTimeout(() => r('none'), 3000))]) };
    });
    assert.deepEqual(result, { fetched: 'refused', directive: 'connect-src' });
  });
});
