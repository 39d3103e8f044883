import { afterEach, describe, expect, test, vi } from 'vitest';
import { HostTextFailure } from './bridge';
import {
  UPDATE_FAILED_TEXT,
  UPDATE_FEED_UNREACHABLE_TEXT,
  UPDATE_NOT_CONFIGURED_TEXT,
  checkForAppUpdate,
  installAppUpdate,
  updateErrorText,
} from './updater';
import { UPDATER_EVENT, downloadEventOf, type DownloadEvent } from './updater-host';

describe('updateErrorText', () => {
  test.each([
    ['"not configured" names the build', 'the updater endpoint is not configured', UPDATE_NOT_CONFIGURED_TEXT],
    ['"updater" names the build, even for a network failure', 'updater: network unreachable', UPDATE_NOT_CONFIGURED_TEXT],
    ['"timed out" names the feed', 'request timed out after 10000 ms', UPDATE_FEED_UNREACHABLE_TEXT],
    ['"fetch" names the feed', 'failed to fetch latest.json', UPDATE_FEED_UNREACHABLE_TEXT],
    ['"network" names the feed', 'network error', UPDATE_FEED_UNREACHABLE_TEXT],
    ['the tests are case-sensitive', 'Timed Out, Network, Fetch, Updater', 'Timed Out, Network, Fetch, Updater'],
    ['another text is shown as it is', '署名を検証できませんでした。', '署名を検証できませんでした。'],
    ['an Error gives its message', new Error('signature mismatch'), 'signature mismatch'],
    ['an Error about the network names the feed', new Error('network down'), UPDATE_FEED_UNREACHABLE_TEXT],
    ['an object with a message', { message: 'disk full' }, 'disk full'],
    ['an empty text falls back', '', UPDATE_FAILED_TEXT],
    ['nothing falls back', undefined, UPDATE_FAILED_TEXT],
    ['a host text is classified whole', new HostTextFailure('updater: the updater is not configured'), UPDATE_NOT_CONFIGURED_TEXT],
    ['a host text about the network names the feed', new HostTextFailure('request timed out'), UPDATE_FEED_UNREACHABLE_TEXT],
    ['an English host text of no known cause falls back', new HostTextFailure('signature mismatch'), UPDATE_FAILED_TEXT],
    ['a Japanese host text is shown', new HostTextFailure('署名を検証できませんでした。'), '署名を検証できませんでした。'],
  ])('%s', (_label, error, shown) => {
    expect(updateErrorText(error)).toBe(shown);
  });
});

describe('the updater client on the host', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  // The page writes the arguments as JSON text; `answer` sees them read back.
  function installHost(answer: (message: { host: string; args: Record<string, unknown> }) => unknown) {
    const target = new EventTarget();
    const postMessage = vi.fn(async (message: { host: string; args: string }) => answer({ ...message, args: JSON.parse(message.args) }));
    vi.stubGlobal('window', Object.assign(target, { webkit: { messageHandlers: { tavrel: { postMessage } } } }));
    return { target, postMessage };
  }

  test('checks with a 10-second time-out', async () => {
    const update = { version: '0.1.9', date: null, body: null, currentVersion: '0.1.8' };
    const { postMessage } = installHost(() => ({ ok: true, value: update }));
    await expect(checkForAppUpdate()).resolves.toEqual(update);
    expect(postMessage).toHaveBeenCalledWith({ host: 'updater:check', args: '{"timeoutMs":10000}' });
  });

  const update = { version: '0.1.9', date: null, body: null, currentVersion: '0.1.8' };
  // Events as the host sends them: {id, event, data}; one of another call is
  // sent first and must not be counted.
  const wire = (id: unknown, e: DownloadEvent) =>
    e.event === 'Started'
      ? { id, event: 'Started', data: { contentLength: e.contentLength } }
      : e.event === 'Progress'
        ? { id, event: 'Progress', data: { chunkLength: e.chunkLength } }
        : { id, event: 'Finished' };
  const send = (target: EventTarget, id: unknown, events: DownloadEvent[]) =>
    [wire(-1, { event: 'Progress', chunkLength: 999 }), ...events.map((e) => wire(id, e))].forEach((detail) =>
      target.dispatchEvent(new CustomEvent(UPDATER_EVENT, { detail })),
    );

  test.each([
    [
      'counts bytes against the announced length, then restarts',
      [{ event: 'Started', contentLength: 300 }, { event: 'Progress', chunkLength: 100 }, { event: 'Progress', chunkLength: 200 }, { event: 'Finished' }],
      [[0, 300], [100, 300], [300, 300], [300, 300]],
    ],
    [
      'an unannounced length stays null',
      [{ event: 'Started', contentLength: null }, { event: 'Progress', chunkLength: 7 }, { event: 'Finished' }],
      [[0, null], [7, null], [7, null]],
    ],
  ] as [string, DownloadEvent[], [number, number | null][]][])('%s', async (_label, events, expected) => {
    const { target, postMessage } = installHost((message) => {
      if (message.host === 'updater:download_and_install') send(target, message.args.id, events);
      return { ok: true, value: null };
    });
    const seen: [number, number | null][] = [];
    await installAppUpdate(update, (p) => seen.push([p.downloadedBytes, p.totalBytes]));
    expect(seen).toEqual(expected);
    expect(postMessage.mock.calls.map(([m]) => m.host)).toEqual(['updater:download_and_install', 'process:restart']);
  });

  test('a failed install rejects with the updater error and does not restart', async () => {
    const { postMessage } = installHost((message) =>
      message.host === 'updater:download_and_install' ? { ok: false, value: 'signature mismatch' } : { ok: true, value: null },
    );
    await expect(installAppUpdate(update, () => {})).rejects.toMatchObject({ original: 'signature mismatch' });
    expect(postMessage.mock.calls.map(([m]) => m.host)).toEqual(['updater:download_and_install']);
  });
});

describe('downloadEventOf', () => {
  test.each([
    ['Started with a length', { id: 3, event: 'Started', data: { contentLength: 10 } }, { event: 'Started', contentLength: 10 }],
    ['Started without a length', { id: 3, event: 'Started', data: { contentLength: null } }, { event: 'Started', contentLength: null }],
    ['Progress', { id: 3, event: 'Progress', data: { chunkLength: 4 } }, { event: 'Progress', chunkLength: 4 }],
    ['Finished', { id: 3, event: 'Finished' }, { event: 'Finished' }],
    ['another call', { id: 4, event: 'Finished' }, null],
    ['an unknown event', { id: 3, event: 'Paused' }, null],
    ['no detail', undefined, null],
  ] as const)('%s', (_label, detail, expected) => {
    expect(downloadEventOf(detail as never, 3)).toEqual(expected);
  });
});
