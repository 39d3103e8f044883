// The weekly run's conditions as the screen holds them, the checks made before
// a run starts, and the request sent to the back end. The prediction's other
// conditions are fixed here: the pharmacy does not tune them week by week.
import type {
  AppSettings,
  InventoryPredictionRequest,
  ReceiptDatasetSummary,
  StockSnapshotSummary,
  WeeklyCockpitRunRequest,
} from '../../lib/types';
import { daysAfter, formatLocalDate } from '../../lib/local-date';

// The five condition fields, as their inputs hold them.
export interface RunConditions {
  startDate: string;
  endDate: string;
  earlyWindowDays: string;
  lateWindowDays: string;
  highCostThreshold: string;
}

export const NO_CLAIMS_TEXT = '月初から当日までの.cyoを追加してください。';
export const NO_STOCK_TEXT = '現在庫CSVが未インポートです。事前インポートで現在庫CSVを取り込んでください。';
export const BAD_PERIOD_TEXT = '発注対象期間を確認してください。';
export const LISTS_UNREADABLE_TEXT =
  '保存済みデータまたは現在庫データを読み込めなかったため、週次更新を実行できません。再読み込みしてください。';

// Tomorrow to tomorrow plus six days on the user's own calendar.
export function defaultConditions(now: Date): RunConditions {
  return {
    startDate: formatLocalDate(daysAfter(now, 1)),
    endDate: formatLocalDate(daysAfter(now, 7)),
    earlyWindowDays: '0',
    lateWindowDays: '0',
    highCostThreshold: '10000',
  };
}

// The number a field holds; an emptied field is 0. Bounds are the back end's
// to check.
export function fieldNumber(text: string): number {
  if (text.trim() === '') return 0;
  const value = Number(text);
  return Number.isFinite(value) ? value : 0;
}

// The first check a run fails, or null when it may start.
export function runCheckMessage(input: {
  filePaths: readonly string[];
  datasets: readonly ReceiptDatasetSummary[];
  snapshots: readonly StockSnapshotSummary[];
  conditions: Pick<RunConditions, 'startDate' | 'endDate'>;
  // The dataset or the snapshot list could not be read: a run would leave out
  // saved data it cannot see.
  listsUnreadable?: boolean;
}): string | null {
  if (input.listsUnreadable) return LISTS_UNREADABLE_TEXT;
  if (input.filePaths.length === 0 && input.datasets.length === 0) return NO_CLAIMS_TEXT;
  if (input.snapshots.length === 0) return NO_STOCK_TEXT;
  const { startDate, endDate } = input.conditions;
  if (startDate === '' || endDate === '' || endDate < startDate) return BAD_PERIOD_TEXT;
  return null;
}

export function weeklyRunRequest(
  conditions: RunConditions,
  filePaths: readonly string[],
  datasets: readonly ReceiptDatasetSummary[],
  settings: Pick<AppSettings, 'drugMasterPath'>,
): WeeklyCockpitRunRequest {
  const prediction: InventoryPredictionRequest = {
    predictionStartDate: conditions.startDate,
    predictionEndDate: conditions.endDate,
    earlyWindowDays: fieldNumber(conditions.earlyWindowDays),
    lateWindowDays: fieldNumber(conditions.lateWindowDays),
    historyMonths: 3,
    filePaths: [...filePaths],
    savedDatasetIds: datasets.filter((d) => d.reusableForPrediction).map((d) => d.id),
    drugMasterPath: settings.drugMasterPath ?? null,
    businessDayAdjustment: true,
    includeAcute: true,
    includePrn: true,
    includeTopicalOnly: true,
    businessDays: {
      monday: true,
      tuesday: true,
      wednesday: true,
      thursday: true,
      friday: true,
      saturday: true,
      sunday: false,
    },
    safetyFactors: { high: 1.1, medium: 1.25, low: 1.5 },
    useApprovedCorrections: true,
    useVisitCycleLearning: true,
    useApprovedSeasonalCorrections: true,
  };
  return {
    prediction,
    stockSnapshotId: null,
    highCostOrderAmountThreshold: fieldNumber(conditions.highCostThreshold),
  };
}
