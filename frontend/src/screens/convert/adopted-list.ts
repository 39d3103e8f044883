// The adopted-drug list screen's rules without React: statuses, texts and the
// export's arguments.
import { formatDateTime } from '../../lib/date-time';
import { formatCount } from '../../lib/format';
import type {
  AppSettings,
  ConversionResult,
  MarketCsvExportArgs,
  ReceiptDatasetSummary,
  SafeWarning,
  SourceKind,
  ValidationResponse,
} from '../../lib/types';

export type ScreenStatus = 'idle' | 'validating' | 'ready' | 'warning' | 'error' | 'converting' | 'success';

// The page open_adopted_medicine_upload_page opens for an empty address.
export const DEFAULT_ADOPTED_UPLOAD_URL = 'https://www.kardona.jp/pharmacies/adopted_medicines#csv-import';

export function adoptedUploadPageUrl(settings: AppSettings): string {
  const url = settings.adoptedMedicineUploadUrl?.trim() ?? '';
  return url === '' ? DEFAULT_ADOPTED_UPLOAD_URL : url;
}

export function statusOfValidation(validation: ValidationResponse): ScreenStatus {
  if (validation.blockedFiles > 0) return 'error';
  return validation.warningFiles > 0 ? 'warning' : 'ready';
}

export function statusOfResult(result: ConversionResult): ScreenStatus {
  if (result.errorCount > 0) return 'error';
  return result.warningCount > 0 ? 'warning' : 'success';
}

// "検証状態"
export function validationStateText(status: ScreenStatus, validation: ValidationResponse | null): string {
  if (status === 'idle') return '未選択';
  if (status === 'validating') return '検証中';
  return validation !== null && validation.blockedFiles > 0 ? '処理不可あり' : '処理可能';
}

// "総レコード数"
export function totalLineText(validation: ValidationResponse | null): string {
  return validation === null ? '-' : `${formatCount(validation.totalLineCount)}行`;
}

export function combinedWarnings(validation: ValidationResponse | null, result: ConversionResult | null): SafeWarning[] {
  return [...(validation?.warnings ?? []), ...(result?.warnings ?? [])];
}

export function canExport(filePaths: readonly string[], selectedDatasetIds: readonly string[], status: ScreenStatus): boolean {
  return (filePaths.length > 0 || selectedDatasetIds.length > 0) && status !== 'converting';
}

export function exportArgs(
  filePaths: readonly string[],
  sourceKind: SourceKind,
  outputDir: string,
  includeQuantityStats: boolean,
  csvWithBom: boolean,
  settings: AppSettings,
  selectedDatasetIds: readonly string[],
): MarketCsvExportArgs {
  return {
    filePaths: [...filePaths],
    sourceKind,
    outputDir,
    includeQuantityStats,
    csvWithBom,
    drugMasterPath: settings.drugMasterPath ?? null,
    savedDatasetIds: [...selectedDatasetIds],
  };
}

// Selecting appends an id once; unselecting drops it.
export function toggleDataset(selected: readonly string[], id: string): string[] {
  return selected.includes(id) ? selected.filter((entry) => entry !== id) : [...selected, id];
}

export function importSummaryText(dataset: ReceiptDatasetSummary): string | null {
  const s = dataset.importSummary;
  if (s === null) return null;
  return `新規 ${formatCount(s.newEventCount)} / 重複 ${formatCount(s.duplicateEventCount)} / 更新 ${formatCount(s.updatedEventCount)}`;
}

export function coverageText(dataset: ReceiptDatasetSummary): string | null {
  const s = dataset.importSummary;
  if (s === null || (!s.coverageStartDate && !s.coverageEndDate)) return null;
  return (
    `調剤日範囲: ${s.coverageStartDate || '不明'}〜${s.coverageEndDate || '不明'}` +
    '。週次累積データの重複は集計時に除外し、内容が訂正された同一イベントは新しい取込を優先します。'
  );
}

export function uploadPageErrorText(message: string): string {
  return `${message} URLをブラウザで開いてください。`;
}

// The question asked before a saved dataset is deleted, naming it: it may be
// months of dispensing that the pharmacy no longer has as files.
export function datasetDeleteQuestion(dataset: ReceiptDatasetSummary | undefined): string {
  const name = dataset
    ? `生成日時 ${formatDateTime(dataset.generatedAt)}、判定期間 ${dataset.judgementPeriod || '期間不明'}`
    : '選択した保存済み加工データ';
  return `保存済み加工データ（${name}）を削除します。元の.cyoファイルが残っていない場合、このデータは作り直せません。削除しますか？`;
}
