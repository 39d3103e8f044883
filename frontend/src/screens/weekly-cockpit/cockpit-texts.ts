// What the weekly cockpit writes on screen for a run: tiles, badges, the
// forecast check's lines and the group texts. No React here.
import { fileBaseName, formatCount } from '../../lib/format';
import type {
  Confidence,
  DataQualitySeverity,
  ForecastReviewRow,
  ForecastReviewStatus,
  ReceiptDatasetSummary,
  StockSnapshotSummary,
  WeeklyCockpitRun,
} from '../../lib/types';
import { parseLocalDate } from '../../lib/local-date';
import { UNREADABLE_TEXT } from '../../lib/stored-read';
import { formatQuantity } from '../../order-list/order-pdf-lines';
import type { WeeklyCockpitGroup } from './records';

export type BadgeVariant = 'default' | 'secondary' | 'success' | 'warning' | 'destructive';

export interface Labelled {
  label: string;
  variant: BadgeVariant;
}

export interface TileValue {
  text: string;
  warning: boolean;
}

// ---- Tiles

// Why each of the screen's stored reads failed, null for one that answered:
// what depends on a failed read says it could not be read, never that
// nothing is stored.
export interface UnreadableLists {
  run: string | null;
  datasets: string | null;
  snapshots: string | null;
}

export const ALL_READ: UnreadableLists = { run: null, datasets: null, snapshots: null };

const LOADING_TILE: TileValue = { text: '読み込み中', warning: false };
const UNREADABLE_TILE: TileValue = { text: UNREADABLE_TEXT, warning: true };

// A tile's value once its read has answered; loading or unreadable before.
export function shownTile(tile: TileValue, state: { loading: boolean; unreadable: boolean }): TileValue {
  if (state.loading) return LOADING_TILE;
  return state.unreadable ? UNREADABLE_TILE : tile;
}

// The run panel's line on the saved datasets a run will use.
export function savedDataUseText(datasetCount: number | null, unreadable: boolean): string {
  if (unreadable) return '保存済みデータを読み込めませんでした';
  return datasetCount === null ? '保存済みデータを読み込んでいます' : `保存済みデータ ${formatCount(datasetCount)}回分を自動使用`;
}

export function datasetTile(datasets: readonly ReceiptDatasetSummary[]): TileValue {
  return { text: datasets.length > 0 ? `${formatCount(datasets.length)}回分` : '未作成', warning: false };
}

// A "YYYY-MM-DD" date is a day of the user's calendar, not UTC midnight.
function timeOf(text: string): Date | null {
  const time = parseLocalDate(text) ?? new Date(text);
  return Number.isNaN(time.getTime()) ? null : time;
}

export function mediumDate(text: string): string {
  const time = timeOf(text);
  return time ? time.toLocaleDateString('ja-JP', { dateStyle: 'medium' }) : text;
}

export function shortDateTime(text: string): string {
  const time = timeOf(text);
  return time ? time.toLocaleString('ja-JP', { dateStyle: 'short', timeStyle: 'short' }) : text;
}

export function stockTile(snapshots: readonly StockSnapshotSummary[]): TileValue {
  const newest = snapshots[0];
  if (!newest) return { text: '未取込', warning: true };
  return { text: mediumDate(newest.stockAsOfDate || newest.importedAt), warning: false };
}

export function lastRunTile(run: Pick<WeeklyCockpitRun, 'generatedAt'> | null): TileValue {
  return { text: run ? shortDateTime(run.generatedAt) : '未実行', warning: false };
}

const QUALITY_TEXTS: Record<DataQualitySeverity, string> = {
  info: '確認済み',
  warning: '注意あり',
  blocking: '要修正',
};

export function dataQualityTile(run: Pick<WeeklyCockpitRun, 'dataQuality'> | null): TileValue {
  const status = run?.dataQuality.status;
  const text = status ? QUALITY_TEXTS[status] : undefined;
  return { text: text ?? '未確認', warning: status === 'warning' || status === 'blocking' };
}

export function forecastReviewTile(run: Pick<WeeklyCockpitRun, 'forecastReview'> | null): TileValue {
  if (!run) return { text: '対象なし', warning: false };
  const r = run.forecastReview;
  return { text: `不足 ${r.shortfallCount} / 適正 ${r.appropriateCount} / 過剰 ${r.excessCount}`, warning: false };
}

// ---- Import and data quality

export function issueBadge(severity: DataQualitySeverity | string): Labelled {
  if (severity === 'blocking') return { label: '要修正', variant: 'destructive' };
  if (severity === 'warning') return { label: '注意', variant: 'secondary' };
  return { label: '情報', variant: 'secondary' };
}

// ---- Forecast check

const FORECAST_STATUSES: Partial<Record<ForecastReviewStatus, Labelled>> = {
  shortfall_tendency: { label: '不足傾向', variant: 'destructive' },
  appropriate: { label: '適正', variant: 'success' },
  excess_tendency: { label: '過剰傾向', variant: 'warning' },
  actual_none: { label: '実績なし', variant: 'secondary' },
  in_progress: { label: '集計中', variant: 'secondary' },
};

export function forecastStatusBadge(status: string): Labelled {
  return FORECAST_STATUSES[status as ForecastReviewStatus] ?? { label: '評価対象外', variant: 'secondary' };
}

export function signedQuantity(value: number): string {
  return value > 0 ? `+${formatQuantity(value)}` : formatQuantity(value);
}

type ForecastFigures = Pick<
  ForecastReviewRow,
  'unit' | 'predictedDemandQuantity' | 'actualDispensedQuantity' | 'differenceQuantity' | 'differenceRate'
>;

// "予測 … / 実績 …" of one drug.
export function forecastQuantities(row: ForecastFigures): string {
  const actual = row.actualDispensedQuantity == null ? '未確定' : formatQuantity(row.actualDispensedQuantity) + row.unit;
  return `予測 ${formatQuantity(row.predictedDemandQuantity)}${row.unit} / 実績 ${actual}`;
}

// The signed difference with its rate, or null without a difference.
export function forecastDifference(row: ForecastFigures): string | null {
  if (row.differenceQuantity == null) return null;
  const rate = row.differenceRate == null ? '' : `（${signedQuantity(row.differenceRate)}%）`;
  return signedQuantity(row.differenceQuantity) + row.unit + rate;
}

// The list's one line per drug.
export function forecastListLine(row: ForecastFigures): string {
  const difference = forecastDifference(row);
  return difference === null ? forecastQuantities(row) : `${forecastQuantities(row)} / 差分 ${difference}`;
}

// Each drug code's entry; a code listed twice takes its later entry.
export function forecastCheckMap<T extends Pick<ForecastReviewRow, 'drugCode'>>(rows: readonly T[]): Map<string, T> {
  const map = new Map<string, T>();
  for (const row of rows) map.set(row.drugCode, row);
  return map;
}

// ---- Decision rows

const CONFIDENCES: Partial<Record<Confidence, Labelled>> = {
  high: { label: '高信頼度', variant: 'success' },
  medium: { label: '中信頼度', variant: 'secondary' },
  low: { label: '低信頼度', variant: 'secondary' },
};

export function confidenceBadge(confidence: string): Labelled {
  return CONFIDENCES[confidence as Confidence] ?? { label: '既定除外', variant: 'secondary' };
}

const yenFormat = new Intl.NumberFormat('ja-JP', { maximumFractionDigits: 0 });

export function estimatedAmountText(amount: number): string {
  return `推定発注額 約${yenFormat.format(amount)}円`;
}

// ---- Groups

export const GROUPS: readonly { group: WeeklyCockpitGroup; title: string; description: string }[] = [
  { group: 'order_now', title: '今すぐ発注', description: '高信頼度で、現在庫不足と包装単位を確認できた薬です。' },
  {
    group: 'needs_review',
    title: '確認が必要',
    description: '単位、包装、季節性、高額、初回候補などを薬剤ごとに確認します。',
  },
  { group: 'no_action', title: '今回は対応不要', description: '在庫十分または低信頼度のため、既定では発注しません。' },
];

export function groupCount(run: Pick<WeeklyCockpitRun, 'summary'>, group: WeeklyCockpitGroup): number {
  if (group === 'order_now') return run.summary.orderNowCount;
  if (group === 'needs_review') return run.summary.needsReviewCount;
  return run.summary.noActionCount;
}

// ---- Exports

// The file written from this screen, else the run's last recorded file (the PDF first).
export function lastOutputText(
  lastOutputPath: string | null,
  run: Pick<WeeklyCockpitRun, 'outputCsvFileName' | 'outputPdfFileName'>,
): string | null {
  if (lastOutputPath) return fileBaseName(lastOutputPath);
  const recorded = run.outputPdfFileName || run.outputCsvFileName;
  return recorded ? `前回出力: ${recorded}` : null;
}
