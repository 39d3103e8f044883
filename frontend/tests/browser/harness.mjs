// The browser tests' harness: the real back end behind tavrelorrin-command-server,
// Debian's Chromium driven by playwright-core, and an emulated host standing in
// for the window's own services (dialogs, the process, drag and drop, the updater).
//
// Each test file calls startHarness() once: it gets its own server, its own data
// folder (XDG_DATA_HOME) and its own browser; openApp() gives a fresh page.
//
//   const h = await startHarness();
//   await h.seedConsent();
//   const page = await h.openApp();
//   h.host.queueOpen(['/tmp/a.cyo']);          // the next open dialog's answer
//   await h.host.drop(page, ['/tmp/b.cyo']);    // files dropped on the window
//   h.host.exits                               // [{ code: 0 }] after a decline
//   await h.close();
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import ts from 'typescript';

// How long a test waits for what it expects before calling it missing: it
// comes far sooner on any machine, and a loaded one still gets its time
// within the file's own time-out.
export const patience = 60_000;

export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export const CURRENT_CONSENT = {
  termsVersion: 'tavrel_orrin_terms_2026_07_01',
  privacyVersion: 'tavrel_orrin_privacy_2026_07_01',
  dpaVersion: 'tavrel_orrin_dpa_2026_07_01',
};

// The program's version, as the build takes it from package.json.
export const APP_VERSION = JSON.parse(readFileSync(new URL('../../package.json', import.meta.url), 'utf8')).version;

export const DRAG_DROP_EVENT = 'tavrel-drag-drop';
// The host's download events: {id, event, data} on window, the id being the
// operation's own.
export const UPDATER_EVENT = 'tavrel-updater';
function hostUpdaterEvent(id, e) {
  if (e.event === 'Started') return { id, event: 'Started', data: { contentLength: e.contentLength ?? null } };
  if (e.event === 'Progress') return { id, event: 'Progress', data: { chunkLength: e.chunkLength } };
  return { id, event: e.event };
}

// Where screenshots and other artefacts of a run go (set by CTest).
export const ARTIFACTS = process.env.BROWSER_ARTIFACTS ?? join(tmpdir(), 'tavrel-browser-artifacts');

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// ---- The emulated host

function refusal(operation) {
  return { ok: false, value: `host operation \`${operation}\` is not allowed` };
}

// A queued answer: a value the operation resolves with, or { error: text }
// for a failure the page receives as its rejection.
function answerOf(entry) {
  if (entry && typeof entry === 'object' && !Array.isArray(entry) && 'error' in entry) {
    return { ok: false, value: entry.error };
  }
  return { ok: true, value: entry ?? null };
}

export class EmulatedHost {
  constructor() {
    this.reset();
  }

  // Forgets every queued answer and recorded call.
  reset() {
    this.calls = []; // every operation in order: { operation, args }
    this.exits = []; // { code } per process:exit
    this.restarts = 0;
    this.messages = []; // args of dialog:message
    this.queues = { open: [], save: [], confirm: [], check: [], install: [] };
  }

  // Answers of the open dialog: a path, a list of paths, null (cancelled) or { error }.
  queueOpen(...answers) {
    this.queues.open.push(...answers);
  }

  queueSave(...answers) {
    this.queues.save.push(...answers);
  }

  // Answers of the yes/no question: true, false or { error }.
  queueConfirm(...answers) {
    this.queues.confirm.push(...answers);
  }

  // Answers of updater:check: null (up to date), an update
  // { version, date, body, currentVersion } or { error }.
  queueCheck(...answers) {
    this.queues.check.push(...answers);
  }

  // One install: the download events the page receives, in order, then
  // success or { error } at the end. Events are
  // { event: 'Started', contentLength } | { event: 'Progress', chunkLength } | { event: 'Finished' }.
  queueInstall({ events = [], error } = {}) {
    this.queues.install.push({ events, error });
  }

  calledOperations() {
    return this.calls.map((call) => call.operation);
  }

  // Resolves with the first call of the operation, waiting for it when needed.
  async waitForCall(operation, { timeout = patience } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const call = this.calls.find((c) => c.operation === operation);
      if (call) return call;
      if (Date.now() > deadline) throw new Error(`the page never called ${operation}; calls: ${this.calledOperations()}`);
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  async handle(page, operation, args) {
    this.calls.push({ operation, args });
    switch (operation) {
      case 'dialog:open':
        return answerOf(this.queues.open.shift());
      case 'dialog:save':
        return answerOf(this.queues.save.shift());
      case 'dialog:confirm':
        return answerOf(this.queues.confirm.length ? this.queues.confirm.shift() : false);
      case 'dialog:message':
        this.messages.push(args);
        return { ok: true, value: null };
      case 'process:exit':
        this.exits.push({ code: args?.code ?? 0 });
        return { ok: true, value: null };
      case 'process:restart':
        this.restarts += 1;
        return { ok: true, value: null };
      case 'updater:check':
        return answerOf(this.queues.check.shift());
      case 'updater:download_and_install': {
        const install = this.queues.install.shift() ?? { events: [], error: 'updater: no install answer was queued' };
        for (const detail of install.events) {
          await page.evaluate(
            ([name, payload]) => window.dispatchEvent(new CustomEvent(name, { detail: payload })),
            [UPDATER_EVENT, hostUpdaterEvent(args?.id ?? null, detail)],
          );
        }
        return install.error === undefined ? { ok: true, value: null } : { ok: false, value: install.error };
      }
      default:
        return refusal(operation);
    }
  }

  // One drag-and-drop event of the window, as the host delivers it.
  async dragDrop(page, type, paths = []) {
    await page.evaluate(
      ([name, detail]) => window.dispatchEvent(new CustomEvent(name, { detail })),
      [DRAG_DROP_EVENT, { type, paths }],
    );
  }

  // Files dragged in and dropped: enter, over, drop.
  async drop(page, paths) {
    await this.dragDrop(page, 'enter', paths);
    await this.dragDrop(page, 'over', paths);
    await this.dragDrop(page, 'drop', paths);
  }
}

// ---- The page's side: the window's message handler, speaking to the server
// for commands and to the emulated host for host services. The arguments
// come as the window's host takes them, one JSON text.

function pageShim({ token }) {
  window.webkit = {
    messageHandlers: {
      tavrel: {
        async postMessage(message) {
          if (typeof message?.command === 'string') {
            const answer = await fetch(`/__command/${encodeURIComponent(message.command)}`, {
              method: 'POST',
              headers: { 'X-Tavrel-Token': token },
              body: message.args ?? 'null',
            });
            return answer.json();
          }
          return window.__tavrelHost(message?.host, JSON.parse(message?.args ?? '{}'));
        },
      },
    },
  };
  document.addEventListener('securitypolicyviolation', (event) => {
    window.__tavrelPolicyViolation?.({
      directive: event.effectiveDirective,
      blockedURI: event.blockedURI,
      sample: event.sample,
    });
  });
}

// ---- The command server

export async function startServer({ program = process.env.COMMAND_SERVER, dataHome, seconds = 600 } = {}) {
  assert.ok(program, 'COMMAND_SERVER names the test server program');
  const child = spawn(program, ['--seconds', String(seconds)], {
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const { base, token } = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const m = text.match(/listening on (http:\/\/127\.0\.0\.1:\d+) token ([0-9A-Za-z]+)/);
      if (m) resolve({ base: m[1], token: m[2] });
    });
    child.on('exit', (code) => reject(new Error(`command server ended with ${code}`)));
  });
  return { process: child, base, token };
}

// ---- The harness

export async function startHarness({ viewport = { width: 1240, height: 820 } } = {}) {
  const dataHome = mkdtempSync(join(tmpdir(), 'tavrel-browser-data-'));
  const server = await startServer({ dataHome });
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_FLAGS });
  const host = new EmulatedHost();
  const testModules = new Map([['axe.js', axeSource]]);
  let context;
  let violations = [];
  let pageErrors = [];
  let commandsAnswered = [];

  const harness = {
    base: server.base,
    token: server.token,
    host,
    dataHome,
    // The application data folder inside the fresh XDG_DATA_HOME.
    appDataDir: join(dataHome, 'tavrelorrin'),

    // Content-security-policy violations and uncaught page errors since the
    // last openApp().
    get policyViolations() {
      return violations;
    },
    get pageErrors() {
      return pageErrors;
    },

    // Runs a command against the same back end, from the test.
    async command(name, args = {}) {
      const response = await fetch(`${server.base}/__command/${encodeURIComponent(name)}`, {
        method: 'POST',
        headers: { 'X-Tavrel-Token': server.token },
        body: JSON.stringify(args),
      });
      const answer = await response.json();
      if (!answer.ok) throw Object.assign(new Error(`${name} failed`), { value: answer.value });
      return answer.value;
    },

    // Serves a script at /__test__/NAME on the page's own origin (the policy
    // allows only same-origin scripts), for tests that import front-end modules.
    serveTestModule(name, source) {
      testModules.set(name, source);
    },

    // Compiles front-end modules (paths under src/, without React) for the
    // page and serves them at /__test__/<path>.js, so a test can import the
    // very code the screens use: await import('/__test__/lib/updater.js').
    serveFrontendModules(paths) {
      for (const path of paths) {
        const source = readFileSync(new URL(`../../src/${path}`, import.meta.url), 'utf8');
        const output = ts.transpileModule(source, {
          compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
        }).outputText.replace(/from '(\.{1,2}\/[^']+)'/g, "from '$1.js'");
        testModules.set(path.replace(/\.ts$/, '.js'), output);
      }
    },

    async seedConsent(versions = CURRENT_CONSENT) {
      return harness.command('accept_legal_consent', { request: versions });
    },

    async seedSettings(changes) {
      const settings = await harness.command('get_settings');
      return harness.command('update_settings', { settings: { ...settings, ...changes } });
    },

    // Empties the data folder (the back end keeps nothing in memory). A call
    // the page made before may still be answering and put a file back (a
    // command takes the folder's lock file) while the folder is emptied: the
    // removal then tries again.
    resetData() {
      rmSync(harness.appDataDir, { recursive: true, force: true, maxRetries: 20, retryDelay: 50 });
    },

    // Files of the data folder, relative names, sorted.
    dataFiles() {
      if (!existsSync(harness.appDataDir)) return [];
      return readdirSync(harness.appDataDir, { recursive: true }).map(String).sort();
    },

    // A fresh browser context and page on the application, with a fresh
    // emulated host. `setup(context)` runs before the page loads (to hold or
    // change a command's answer with context.route, say).
    async openApp({ path = '/', resetHost = true, setup } = {}) {
      await context?.close();
      if (resetHost) host.reset();
      violations = [];
      pageErrors = [];
      commandsAnswered = [];
      context = await browser.newContext({ viewport });
      // Every wait of Playwright's own (a click, a locator's waitFor) is bounded
      // as the harness's: a loaded machine may hold a page that long.
      context.setDefaultTimeout(patience);
      context.on('requestfinished', (request) => {
        const m = new URL(request.url()).pathname.match(/^\/__command\/(.+)$/);
        if (m) commandsAnswered.push(decodeURIComponent(m[1]));
      });
      await context.exposeBinding('__tavrelHost', ({ page }, operation, args) => host.handle(page, operation, args));
      await context.exposeBinding('__tavrelPolicyViolation', (_source, violation) => violations.push(violation));
      await context.addInitScript(pageShim, { token: server.token });
      await context.route(`${server.base}/__test__/**`, (route) => {
        const name = new URL(route.request().url()).pathname.slice('/__test__/'.length);
        const body = testModules.get(name);
        return body === undefined
          ? route.fulfill({ status: 404, body: 'no such test module' })
          : route.fulfill({ status: 200, contentType: 'text/javascript', body });
      });
      if (setup) await setup(context);
      const page = await context.newPage();
      page.on('pageerror', (error) => pageErrors.push(String(error)));
      await page.goto(`${server.base}${path}`);
      return page;
    },

    // Waits until the page has had an answer of the named command, then lets
    // it render what the answer changed.
    async waitForCommand(page, name, { timeout = patience } = {}) {
      const deadline = Date.now() + timeout;
      while (!commandsAnswered.includes(name)) {
        if (Date.now() > deadline) throw new Error(`the page never called ${name}; answered: ${commandsAnswered}`);
        await new Promise((r) => setTimeout(r, 20));
      }
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 100))));
    },

    // Holds every answer of the named command until release() is called.
    async holdCommand(context, name) {
      let release;
      const released = new Promise((resolve) => {
        release = resolve;
      });
      await context.route(`${server.base}/__command/${name}`, async (route) => {
        await released;
        await route.continue();
      });
      return () => release();
    },

    async screenshot(page, name) {
      mkdirSync(ARTIFACTS, { recursive: true });
      const file = join(ARTIFACTS, `${name}.png`);
      await page.screenshot({ path: file, fullPage: false });
      return file;
    },

    async close() {
      await context?.close();
      await browser.close();
      server.process.kill();
      rmSync(dataHome, { recursive: true, force: true, maxRetries: 20, retryDelay: 50 });
    },
  };
  return harness;
}

// ---- Accessibility and keyboard checks

// axe-core's violations of impact serious or critical on the page as it is now.
export async function axeViolations(page, { impacts = ['serious', 'critical'] } = {}) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) {
    await page.addScriptTag({ url: '/__test__/axe.js' });
  }
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      help: v.help,
      targets: v.nodes.map((n) => n.target.join(' ')),
    }));
  });
  return violations.filter((v) => impacts.includes(v.impact));
}

export async function assertNoSeriousAxeViolations(page) {
  const violations = await axeViolations(page);
  assert.deepEqual(violations, [], `axe-core found:\n${JSON.stringify(violations, null, 2)}`);
}

// Presses Tab from the top of the page until the focus comes round again (at
// most maxSteps times) and describes each focused element: its role, its
// accessible text and whether a focus indicator is drawn.
export async function tabOrder(page, { maxSteps = 80 } = {}) {
  await page.evaluate(() => {
    document.activeElement?.blur?.();
    window.getSelection()?.removeAllRanges();
  });
  await page.mouse.click(1, 1).catch(() => {});
  await page.evaluate(() => document.activeElement?.blur?.());
  const seen = [];
  let first;
  for (let step = 0; step < maxSteps; step += 1) {
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return null;
      const style = getComputedStyle(el);
      const outline = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0;
      const shadow = style.boxShadow !== 'none';
      const labelledBy = el.getAttribute('aria-labelledby');
      const name =
        el.getAttribute('aria-label') ??
        (labelledBy ? labelledBy.split(' ').map((id) => document.getElementById(id)?.textContent ?? '').join(' ') : null) ??
        (el.labels && el.labels.length > 0 ? el.labels[0].textContent : null) ??
        el.textContent ??
        '';
      const text = name.replace(/\s+/g, ' ').trim();
      const key = `${el.tagName}|${el.id}|${text}|${[...el.parentNode.children].indexOf(el)}`;
      return {
        key,
        tag: el.tagName.toLowerCase(),
        role: el.getAttribute('role') ?? el.tagName.toLowerCase(),
        text: text.slice(0, 60),
        focusVisible: outline || shadow,
      };
    });
    if (!focused) continue;
    if (first && focused.key === first) break;
    first ??= focused.key;
    seen.push(focused);
  }
  return seen.map(({ key: _key, ...rest }) => rest);
}

// Every control the test names (by the start of its text) is reached by Tab and
// shows a focus indicator when reached.
export async function assertKeyboardReachable(page, names) {
  const order = await tabOrder(page);
  for (const name of names) {
    const hit = order.find((entry) => entry.text.startsWith(name));
    assert.ok(hit, `"${name}" is not reachable with Tab; reached: ${order.map((e) => e.text).join(' | ')}`);
    assert.ok(hit.focusVisible, `"${name}" shows no focus indicator`);
  }
  return order;
}
