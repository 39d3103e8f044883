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

// The host dispatches each download event on window under this name.
export const UPDATER_PROGRESS_EVENT = 'tavrel-updater-progress';

export function hostCheckForUpdate(timeoutMs: number): Promise<HostUpdate | null> {
  return invokeHost<HostUpdate | null>('updater:check', { timeoutMs });
}

// Downloads and installs in one step, handing each progress event to onEvent
// while the operation runs.
export async function hostDownloadAndInstall(update: HostUpdate, onEvent: (event: DownloadEvent) => void): Promise<void> {
  const listener = (event: Event) => onEvent((event as CustomEvent<DownloadEvent>).detail);
  window.addEventListener(UPDATER_PROGRESS_EVENT, listener);
  try {
    await invokeHost<null>('updater:download_and_install', { version: update.version });
  } finally {
    window.removeEventListener(UPDATER_PROGRESS_EVENT, listener);
  }
}
