import { afterEach, expect, test, vi } from 'vitest';
import * as host from './host';

afterEach(() => {
  vi.unstubAllGlobals();
});

test.each([
  ['openDialog', () => host.openDialog({ multiple: true, filters: [{ name: 'レセプト', extensions: ['cyo'] }] }),
    'dialog:open', { multiple: true, filters: [{ name: 'レセプト', extensions: ['cyo'] }] }],
  ['saveDialog', () => host.saveDialog({ defaultPath: '/tmp/a.csv' }), 'dialog:save', { defaultPath: '/tmp/a.csv' }],
  ['message', () => host.message('完了', { kind: 'info' }), 'dialog:message', { message: '完了', kind: 'info' }],
  ['confirm', () => host.confirm('削除しますか？'), 'dialog:confirm', { message: '削除しますか？' }],
  ['relaunch', () => host.relaunch(), 'process:restart', {}],
  ['exitApp', () => host.exitApp(0), 'process:exit', { code: 0 }],
])('%s sends its host operation', async (_name, run, operation, args) => {
  const postMessage = vi.fn(async () => ({ ok: true, value: null }));
  vi.stubGlobal('window', { webkit: { messageHandlers: { tavrel: { postMessage } } } });
  await expect(run()).resolves.toBeNull();
  expect(postMessage).toHaveBeenCalledWith({ host: operation, args: JSON.stringify(args) });
});

test('onDragDrop hands each event to the listener until stopped', () => {
  const target = new EventTarget();
  vi.stubGlobal('window', target);
  const seen: host.DragDropEvent[] = [];
  const stop = host.onDragDrop((event) => seen.push(event));
  const send = (detail: host.DragDropEvent) => target.dispatchEvent(new CustomEvent(host.DRAG_DROP_EVENT, { detail }));
  send({ type: 'enter', paths: [] });
  send({ type: 'drop', paths: ['/tmp/a.cyo'] });
  stop();
  send({ type: 'drop', paths: ['/tmp/b.cyo'] });
  expect(seen).toEqual([
    { type: 'enter', paths: [] },
    { type: 'drop', paths: ['/tmp/a.cyo'] },
  ]);
});
