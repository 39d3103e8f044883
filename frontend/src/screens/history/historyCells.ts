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
  return {
    executedAt: entry.executedAt,
    outputCsvFileName: entry.outputCsvFileName,
    processedFileCount: String(entry.processedFileCount),
    exportedDrugCount: String(entry.exportedDrugCount),
    judgementPeriod: entry.judgementPeriod === '' ? '期間不明' : entry.judgementPeriod,
    warningCount: String(entry.warningCount),
    appVersion: entry.appVersion,
  };
}
