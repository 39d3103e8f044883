// The command bridge and the policy in Debian's Chromium, against the real
// back end through the test-only command server.
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import ts from 'typescript';
import { patience, startHarness } from './harness.mjs';

// The bridge module itself, compiled for the page so the tests call the very
// code the screens use.
const bridgeModule = ts.transpileModule(readFileSync(new URL('../../src/lib/bridge.ts', import.meta.url), 'utf8'), {
  compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
}).outputText;

let h;
let page;

before(async () => {
  h = await startHarness();
  h.serveTestModule('bridge.js', bridgeModule);
  page = await h.openApp();
});

after(async () => {
  await h?.close();
});

describe('the embedded page', () => {
  test('is served with the policy of its meta element', async () => {
    const response = await page.goto(`${h.base}/`);
    assert.equal(await page.title(), 'TavrelOrrin');
    const meta = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', 'content');
    assert.equal(response.headers()['content-security-policy'], meta);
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
          // A text failure arrives as a HostTextFailure: its shown message and the original.
          if (error?.name === 'HostTextFailure') return { rejected: { message: error.message, original: error.original } };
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

  // The dispatcher's usage text is kept for the log, never shown: its message is empty.
  test('an unknown command and a missing argument reject with the dispatcher text kept aside', async () => {
    assert.deepEqual(await call('no_such_command'), { rejected: { message: '', original: 'Command no_such_command not found' } });
    assert.deepEqual(await call('reveal_in_finder', {}), {
      rejected: {
        message: '',
        original: 'invalid args `path` for command `reveal_in_finder`: command reveal_in_finder missing required key path',
      },
    });
  });

  test('a byte array reaches the back end as the bytes themselves', async () => {
    const outputDir = mkdtempSync(join(tmpdir(), 'tavrel-bridge-bytes-'));
    try {
      const saved = await page.evaluate(async (dir) => {
        const { invokeCommand } = await import('/__test__/bridge.js');
        // "%PDF" and then every byte value.
        const pdfBytes = Uint8Array.from({ length: 1028 }, (_, i) => (i < 4 ? '%PDF'.charCodeAt(i) : (i * 7) % 256));
        return invokeCommand('save_order_recommendation_pdf', { request: { outputDir: dir, pdfBytes, weeklyCockpitRunId: null } });
      }, outputDir);
      const expected = Buffer.from(Array.from({ length: 1028 }, (_, i) => (i < 4 ? '%PDF'.charCodeAt(i) : (i * 7) % 256)));
      assert.deepEqual(readFileSync(saved.outputPdfPath), expected);
    } finally {
      rmSync(outputDir, { recursive: true, force: true });
    }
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
      (patience) =>
        new Promise((resolve) => {
          document.addEventListener('securitypolicyviolation', (e) => resolve(e.effectiveDirective), { once: true });
          const script = document.createElement('script');
          script.textContent = 'window.__inlineRan = true;';
          document.body.append(script);
          setTimeout(() => resolve('no violation'), patience);
        }),
      patience,
    );
    assert.equal(result, 'script-src-elem');
    assert.equal(await page.evaluate(() => window.__inlineRan), undefined);
  });

  test('blocks a request to another origin', async () => {
    const result = await page.evaluate(async (patience) => {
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
      return { fetched, directive: await Promise.race([violation, new Promise((r) => setTimeout(() => r('none'), patience))]) };
    }, patience);
    assert.deepEqual(result, { fetched: 'refused', directive: 'connect-src' });
  });
});

describe('the policy forbids', () => {
  for (const [label, directive, act] of [
    ['a base element', 'base-uri', () => {
      const base = document.createElement('base');
      base.href = 'http://127.0.0.2/';
      document.head.append(base);
    }],
    ['a form submission', 'form-action', () => {
      const form = document.createElement('form');
      form.action = 'http://127.0.0.2/collect';
      form.method = 'post';
      document.body.append(form);
      form.submit();
    }],
    ['a plug-in object', 'object-src', () => {
      const object = document.createElement('object');
      object.data = '/index.html';
      document.body.append(object);
    }],
  ]) {
    test(label, async () => {
      await page.goto(`${h.base}/`);
      await page.evaluate(() => {
        window.__violations = [];
        document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.effectiveDirective));
      });
      await page.evaluate(act);
      const seen = await page
        .waitForFunction(() => window.__violations?.[0], null, { timeout: patience })
        .then((handle) => handle.jsonValue())
        .catch(() => 'no violation');
      assert.equal(seen, directive);
    });
  }
});

describe('the command server', () => {
  // Raw HTTP, so the test can send any Host and Origin.
  const send = (path, headers, method = 'POST') =>
    new Promise((resolve, reject) => {
      const url = new URL(h.base);
      const req = request({ host: url.hostname, port: url.port, path, method, headers }, (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode));
      });
      req.on('error', reject);
      req.end(method === 'POST' ? '{}' : undefined);
    });
  const own = () => new URL(h.base).host;

  for (const [label, path, headers, method, status] of [
    ['the token and own host run the command', '/__command/get_settings', (t) => ({ Host: own(), 'X-Tavrel-Token': t }), 'POST', 200],
    ['the own origin is accepted', '/__command/get_settings', (t) => ({ Host: own(), Origin: h.base, 'X-Tavrel-Token': t }), 'POST', 200],
    ['a command without the token is refused', '/__command/get_settings', () => ({ Host: own() }), 'POST', 403],
    ['a wrong token is refused', '/__command/get_settings', (t) => ({ Host: own(), 'X-Tavrel-Token': t.replace(/.$/, (c) => (c === '0' ? '1' : '0')) }), 'POST', 403],
    ['another origin is refused', '/__command/get_settings', (t) => ({ Host: own(), Origin: 'http://evil.example', 'X-Tavrel-Token': t }), 'POST', 403],
    ['another host name is refused (DNS rebinding)', '/__command/get_settings', (t) => ({ Host: `evil.example:${new URL(h.base).port}`, 'X-Tavrel-Token': t }), 'POST', 403],
    ['a page asset under another host name is refused', '/index.html', () => ({ Host: 'localhost' }), 'GET', 403],
    ['a page asset under its own host is served', '/index.html', () => ({ Host: own() }), 'GET', 200],
  ]) {
    test(label, async () => {
      assert.equal(await send(path, headers(h.token), method), status);
    });
  }
});
