// An export that failed because of its output folder (pulled out, a file in
// its place, not writable, the application's own data folder) would fail the
// same way on every click: the screen forgets the folder and asks for one at
// the next export, and says so.
import { errorText } from '../lib/errors';
import type { CommandError, ErrorCode } from '../lib/types';

export const FOLDER_ASKED_AGAIN_TEXT = '次の出力では出力先フォルダを選び直します。';

// The writers' answers that name the folder, or the file being written in it.
const FOLDER_FAILURES: readonly (readonly [ErrorCode, string])[] = [
  ['OUTPUT_WRITE_FAILED', '出力先フォルダが見つかりません。'],
  ['OUTPUT_WRITE_FAILED', 'CSVを書き込めませんでした。'],
  ['OUTPUT_WRITE_FAILED', 'PDFを書き込めませんでした。'],
  ['OUTPUT_WRITE_FAILED', 'デッドストック候補CSVを書き込めませんでした。'],
  ['UNSAFE_OUTPUT_DETECTED', 'アプリのデータフォルダには出力できません。別の出力先フォルダを選んでください。'],
];

export function failedForFolder(failure: unknown): boolean {
  if (typeof failure !== 'object' || failure === null) return false;
  const { code, message } = failure as Partial<CommandError>;
  return FOLDER_FAILURES.some(([c, m]) => c === code && m === message);
}

export interface ExportFailure {
  // The failure's own message (else `fallback`), and the note when the folder is asked again.
  message: string;
  forgetFolder: boolean;
}

export function exportFailure(failure: unknown, fallback: string): ExportFailure {
  const forgetFolder = failedForFolder(failure);
  const message = errorText(failure, fallback);
  return { message: forgetFolder ? `${message}${FOLDER_ASKED_AGAIN_TEXT}` : message, forgetFolder };
}
