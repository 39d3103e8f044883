// One history entry as the history table shows it: the time exactly as stored,
// counts as plain digits, and a word for an unknown judgement period.
import type { ConversionHistoryEntry } from '../../lib/types';

export const HISTORY_COLUMNS = ['実行日時', '出力CSV', '処理ファイル', '出力薬剤数', '判定期間', '警告', 'バージョン'] as const;

export interface HistoryCells {
  executedAt: string;
  outputCsvFileName: string;
  processedFileCount: string;
  exportedDrugCount: string;
  judgementPeriod: string;
  warningCount: string;
  appVersion: string;
}

export function historyCells(entry: ConversionHistoryEntry): HistoryCells {
  // A history file written by hand or by an older version may hold any text here.
  const period: string = entry.judgementPeriod;
  return {
    executedAt: entry.executedAt,
    outputCsvFileName: entry.outputCsvFileName,
    processedFileCount: String(entry.processedFileCount),
    exportedDrugCount: String(entry.exportedDrugCount),
    judgementPeriod: period === '' ? '期間不明' : period,
    warningCount: String(entry.warningCount),
    appVersion: entry.appVersion,
  };
}

// Where a long cell may wrap without changing its text: a time before its
// clock, its fraction of a second and its offset; a file name after each
// underscore.
export function timeSegments(text: string): string[] {
  return text.split(/(?=T\d)|(?=\.\d+(?:[+-]\d\d:\d\d|Z)$)|(?=[+-]\d\d:\d\d$)|(?=Z$)/);
}

export function fileNameSegments(text: string): string[] {
  return text.split(/(?<=_)/);
}

// The question asked before the whole history is cleared.
export function historyClearQuestion(count: number): string {
  return `採用薬リスト作成履歴（${count}件）をすべて削除します。書き出し済みのCSVは削除しません。削除しますか？`;
}
