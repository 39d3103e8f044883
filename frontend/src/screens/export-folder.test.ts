import { expect, test } from 'vitest';
import { exportFailure } from './export-folder';

const FALLBACK = '発注CSVを作成できませんでした。';
const AGAIN = '次の出力では出力先フォルダを選び直します。';
const failed = (code: string, message: string) => ({ code, message });

test.each([
  ['a folder gone', failed('OUTPUT_WRITE_FAILED', '出力先フォルダが見つかりません。'), `出力先フォルダが見つかりません。${AGAIN}`, true],
  ['a CSV that cannot be written there', failed('OUTPUT_WRITE_FAILED', 'CSVを書き込めませんでした。'), `CSVを書き込めませんでした。${AGAIN}`, true],
  ['a PDF that cannot be written there', failed('OUTPUT_WRITE_FAILED', 'PDFを書き込めませんでした。'), `PDFを書き込めませんでした。${AGAIN}`, true],
  ['a candidate CSV that cannot be written there', failed('OUTPUT_WRITE_FAILED', 'デッドストック候補CSVを書き込めませんでした。'), `デッドストック候補CSVを書き込めませんでした。${AGAIN}`, true],
  [
    'the application data folder',
    failed('UNSAFE_OUTPUT_DETECTED', 'アプリのデータフォルダには出力できません。別の出力先フォルダを選んでください。'),
    `アプリのデータフォルダには出力できません。別の出力先フォルダを選んでください。${AGAIN}`,
    true,
  ],
  // Failures the folder has no part in keep it.
  ['PDF bytes that are no PDF', failed('OUTPUT_WRITE_FAILED', 'PDFデータを保存できませんでした。'), 'PDFデータを保存できませんでした。', false],
  ['a snapshot that is gone', failed('FILE_NOT_FOUND', '現在庫データが見つかりません。'), '現在庫データが見つかりません。', false],
  ['the same words under another code', failed('READ_FAILED', 'CSVを書き込めませんでした。'), 'CSVを書き込めませんでした。', false],
  ['a message without words', failed('OUTPUT_WRITE_FAILED', ''), FALLBACK, false],
  ['a drawing failure in the page', new Error('PDFを描画できませんでした。'), 'PDFを描画できませんでした。', false],
  ['nothing', undefined, FALLBACK, false],
])('%s', (_label, failure, message, forgetFolder) => {
  expect(exportFailure(failure, FALLBACK)).toEqual({ message, forgetFolder });
});
