// The pre-import screen's pure pieces: the three readiness items, the HOT
// preview's cells and the update card's texts.
import { formatDateTime } from '../../lib/date-time';
import { formatCount } from '../../lib/format';
import { UNREADABLE_TEXT } from '../../lib/stored-read';
import type { HotCodeEntry, HotCodeMasterSummary, StockSnapshotSummary } from '../../lib/types';

export interface TodoItem {
  label: string;
  ready: boolean;
  // Its stored data could not be read: neither done nor to do.
  unreadable: boolean;
  dateLine: string;
  nextStep: string;
}

// Which stored reads failed last; a value known before (read or just
// imported) still counts.
export interface ReadFailures {
  hot: boolean;
  stock: boolean;
  // The stored settings, which hold the drug master's path.
  settings?: boolean;
}

const NO_FAILURES: ReadFailures = { hot: false, stock: false };
const UNREADABLE_STEP = '保存済みのデータを確認できません。「再読み込み」でもう一度読み込んでください。';
const SETTINGS_UNREADABLE_STEP =
  '保存済みの設定を確認できません。「再読み込み」でもう一度読み込むか、「設定を保存」で設定を保存してください。';

export function latestImportedAt(snapshots: readonly StockSnapshotSummary[]): string | null {
  let latest: string | null = null;
  for (const { importedAt } of snapshots) if (latest === null || importedAt > latest) latest = importedAt;
  return latest;
}

export function importTodoItems(
  drugMasterPath: string | null | undefined,
  drugMasterImportedAt: string | null | undefined,
  hotSummary: HotCodeMasterSummary | null,
  snapshots: readonly StockSnapshotSummary[],
  failures: ReadFailures = NO_FAILURES,
): TodoItem[] {
  const drugMasterReady = Boolean(drugMasterPath);
  const latest = latestImportedAt(snapshots);
  const hotUnreadable = hotSummary === null && failures.hot;
  const stockUnreadable = latest === null && failures.stock;
  return [
    // The settings hold the path: when they cannot be read, it may well be set.
    failures.settings
      ? { label: '医薬品マスター設定済み', ready: false, unreadable: true, dateLine: UNREADABLE_TEXT, nextStep: SETTINGS_UNREADABLE_STEP }
      : {
          label: '医薬品マスター設定済み',
          ready: drugMasterReady,
          unreadable: false,
          dateLine: !drugMasterReady
            ? '未設定'
            : drugMasterImportedAt
              ? `選択保存日: ${formatDateTime(drugMasterImportedAt)}`
              : '設定済み（日付未記録）',
          nextStep: drugMasterReady
            ? '薬剤名・単位の解決に使えます。'
            : '下の医薬品マスターインポートでZIP/CSVを選択して保存してください。',
        },
    hotUnreadable
      ? { label: 'HOTコードマスター取込済み', ready: false, unreadable: true, dateLine: UNREADABLE_TEXT, nextStep: UNREADABLE_STEP }
      : {
          label: 'HOTコードマスター取込済み',
          ready: hotSummary !== null,
          unreadable: false,
          dateLine: hotSummary !== null ? `インポート日: ${formatDateTime(hotSummary.importedAt)}` : '未インポート',
          nextStep:
            hotSummary !== null
              ? '包装単位と販売包装単位コードを参照できます。'
              : '医薬品マスターの次にHOTコードマスターを取り込んでください。',
        },
    stockUnreadable
      ? { label: '現在庫CSV取込済み', ready: false, unreadable: true, dateLine: UNREADABLE_TEXT, nextStep: UNREADABLE_STEP }
      : {
          label: '現在庫CSV取込済み',
          ready: latest !== null,
          unreadable: false,
          dateLine:
            latest !== null
              ? `最新インポート日: ${formatDateTime(latest)} / 保存${formatCount(snapshots.length)}件`
              : '未インポート',
          nextStep:
            latest !== null
              ? '発注推奨計算の現在庫として使えます。'
              : 'この画面の現在庫CSVインポートから在庫CSVを取り込んでください。',
        },
  ];
}

export interface HotPreviewCells {
  name: string;
  individualCode: string;
  receiptCodes: string;
  packaging: string;
  salesPackageUnitCode: string;
}

export function hotPreviewCells(entry: HotCodeEntry): HotPreviewCells {
  const packaging = [entry.packageUnitQuantity, entry.packageUnitUnit].filter((part) => part !== '').join(' ');
  return {
    name: entry.brandName || entry.receiptDrugName || '-',
    individualCode: entry.individualDrugCode || '-',
    receiptCodes: entry.receiptCodes.length > 0 ? entry.receiptCodes.join(' / ') : '-',
    packaging: packaging || '-',
    salesPackageUnitCode: entry.salesPackageUnitCode || '-',
  };
}

export function formatByteSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

export function downloadProgressText(downloadedBytes: number, totalBytes: number | null): string {
  const total = totalBytes !== null && totalBytes !== 0 ? ` / ${formatByteSize(totalBytes)}` : '';
  return `ダウンロード: ${formatByteSize(downloadedBytes)}${total}`;
}

export type UpdateStep = 'idle' | 'checking' | 'notAvailable' | 'available' | 'downloading' | 'error';

export function updateAlertTitle(step: UpdateStep): string {
  switch (step) {
    case 'available':
      return '更新があります';
    case 'notAvailable':
      return '最新です';
    case 'error':
      return '確認できませんでした';
    default:
      return 'アップデート';
  }
}
