// How the host's updater service is reached: the operation names, their
// arguments and the download progress events. Kept in one place so that a
// change on the host side is mended here alone.
import { invokeHost } from './bridge';

export interface HostUpdate {
  version: string;
  date: string | null;
  body: string | null;
  currentVersion: string;
}

export type DownloadEvent =
  | { event: 'Started'; contentLength: number | null }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

// The host dispatches each download event on window under this name, as
// {id, event, data}: the id is the one the page gave the operation, so that
// events of another call are never counted.
export const UPDATER_EVENT = 'tavrel-updater';

export interface HostDownloadEvent {
  id: unknown;
  event: string;
  data?: { contentLength?: number | null; chunkLength?: number };
}

// The download event that a host event of the call `id` carries, or null.
export function downloadEventOf(detail: HostDownloadEvent | null | undefined, id: number): DownloadEvent | null {
  if (!detail || detail.id !== id) return null;
  switch (detail.event) {
    case 'Started':
      return { event: 'Started', contentLength: typeof detail.data?.contentLength === 'number' ? detail.data.contentLength : null };
    case 'Progress':
      return { event: 'Progress', chunkLength: typeof detail.data?.chunkLength === 'number' ? detail.data.chunkLength : 0 };
    case 'Finished':
      return { event: 'Finished' };
    default:
      return null;
  }
}

export function hostCheckForUpdate(timeoutMs: number): Promise<HostUpdate | null> {
  return invokeHost<HostUpdate | null>('updater:check', { timeoutMs });
}

let lastCallId = 0;

// Downloads and installs in one step, handing each progress event to onEvent
// while the operation runs.
export async function hostDownloadAndInstall(update: HostUpdate, onEvent: (event: DownloadEvent) => void): Promise<void> {
  const id = ++lastCallId;
  const listener = (event: Event) => {
    const download = downloadEventOf((event as CustomEvent<HostDownloadEvent>).detail, id);
    if (download) onEvent(download);
  };
  window.addEventListener(UPDATER_EVENT, listener);
  try {
    await invokeHost<null>('updater:download_and_install', { id, version: update.version });
  } finally {
    window.removeEventListener(UPDATER_EVENT, listener);
  }
}
