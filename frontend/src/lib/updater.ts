// The updater client of the shell and the settings screen.
import { HostTextFailure, isUserText } from './bridge';
import { relaunch } from './host';
import { hostCheckForUpdate, hostDownloadAndInstall, type DownloadEvent, type HostUpdate } from './updater-host';

export type AppUpdate = HostUpdate;

export interface DownloadProgress {
  downloadedBytes: number;
  totalBytes: number | null;
}

const CHECK_TIMEOUT_MS = 10_000;

// The available update, or null when the running version is the newest.
export function checkForAppUpdate(): Promise<AppUpdate | null> {
  return hostCheckForUpdate(CHECK_TIMEOUT_MS);
}

// Downloads and installs the update, reporting progress after every event,
// then restarts the application.
export async function installAppUpdate(update: AppUpdate, onProgress: (progress: DownloadProgress) => void): Promise<void> {
  let downloadedBytes = 0;
  let totalBytes: number | null = null;
  await hostDownloadAndInstall(update, (event: DownloadEvent) => {
    if (event.event === 'Started') {
      downloadedBytes = 0;
      totalBytes = event.contentLength ?? null;
    } else if (event.event === 'Progress') {
      downloadedBytes += event.chunkLength;
    }
    onProgress({ downloadedBytes, totalBytes });
  });
  await relaunch();
}

export const UPDATE_NOT_CONFIGURED_TEXT =
  'アップデート設定がまだビルドに含まれていないため確認できません。リリースビルドでは公開feed設定と署名鍵が必要です。';
export const UPDATE_FEED_UNREACHABLE_TEXT =
  'アップデートfeedに接続できませんでした。ネットワーク接続または公開feedのURLを確認してください。';
export const UPDATE_FAILED_TEXT = 'アップデート確認でエラーが発生しました。';

// The text shown for a failed check, download or install.
export function updateErrorText(error: unknown): string {
  // The host's text is read whole for the two known causes; otherwise only a
  // text written for the user is shown.
  if (error instanceof HostTextFailure) {
    const text = error.original;
    return classifiedUpdateText(text) ?? (isUserText(text) ? text : UPDATE_FAILED_TEXT);
  }
  let message = '';
  if (typeof error === 'string') message = error;
  else if (error instanceof Error) message = error.message;
  else if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    message = (error as { message: string }).message;
  }
  return classifiedUpdateText(message) ?? (message.length > 0 ? message : UPDATE_FAILED_TEXT);
}

function classifiedUpdateText(message: string): string | null {
  if (message.includes('not configured') || message.includes('updater')) return UPDATE_NOT_CONFIGURED_TEXT;
  if (message.includes('fetch') || message.includes('network') || message.includes('timed out')) {
    return UPDATE_FEED_UNREACHABLE_TEXT;
  }
  return null;
}
