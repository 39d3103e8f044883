// The stock panel's pure pieces: the eleven target fields, the required-field
// check, the short preview table and the two requests the panel sends.
import { formatDateTime } from '../../lib/date-time';
import type {
  StockColumnMapping,
  StockColumnMappingSaveRequest,
  StockCsvPreview,
  StockSnapshotImportRequest,
  StockSnapshotSummary,
} from '../../lib/types';

export type StockFieldKey = keyof StockColumnMapping;

export interface StockTargetField {
  key: StockFieldKey;
  label: string;
  required: boolean;
  description: string;
}

// In display order.
export const STOCK_TARGET_FIELDS: readonly StockTargetField[] = [
  { key: 'drugName', label: '医薬品名', required: true, description: '薬品名、医薬品名、販売名など' },
  { key: 'currentStockQuantity', label: '現在庫数', required: true, description: '在庫量、現在庫、在庫数など' },
  { key: 'stockUnit', label: '在庫単位', required: true, description: '錠、本、箱、mLなど' },
  { key: 'yjCode', label: 'YJ/個別医薬品コード', required: false, description: '照合精度を上げる推奨カラム' },
  { key: 'receiptCode', label: 'レセプト電算コード', required: false, description: 'レセプト由来データとの照合に使います' },
  { key: 'dosageForm', label: '剤型', required: false, description: '錠剤、外用、注射など' },
  { key: 'genericName', label: '一般名', required: false, description: '一般名称がある場合に保存します' },
  { key: 'stockValue', label: '在庫金額', required: false, description: '後続の発注判断で参考値にできます' },
  { key: 'supplier', label: '発注先', required: false, description: '卸・仕入先' },
  { key: 'shelfLocation', label: '棚位置', required: false, description: '棚1、棚位置など' },
  { key: 'lastStockDate', label: '棚卸日', required: false, description: '在庫基準日が行ごとにある場合' },
];

export type EditedMapping = Partial<StockColumnMapping>;

export const DEFAULT_DISPLAY_NAME = '現在庫CSVカラム対応';

// Labels of the required fields without a column, in display order.
export function missingRequired(mapping: EditedMapping): string[] {
  return STOCK_TARGET_FIELDS.filter(({ key, required }) => required && !mapping[key]).map(({ label }) => label);
}

export function missingRequiredText(missing: readonly string[]): string {
  return `未設定の必須カラム: ${missing.join(' / ')}`;
}

// Every key present, so the back end receives null for a field without a column.
export function fullMapping(mapping: EditedMapping): StockColumnMapping {
  const full = {} as StockColumnMapping;
  for (const { key } of STOCK_TARGET_FIELDS) full[key] = mapping[key] ?? null;
  return full;
}

export function mappingSaveRequest(
  displayName: string,
  preview: StockCsvPreview,
  mapping: EditedMapping,
): StockColumnMappingSaveRequest {
  return {
    displayName,
    headerSignature: preview.headerSignature,
    columnMapping: fullMapping(mapping),
    sourceAppHint: preview.fileName,
  };
}

export function importRequest(
  filePath: string,
  stockAsOfDate: string,
  selectedMappingId: string | null,
  mapping: EditedMapping,
): StockSnapshotImportRequest {
  return { filePath, stockAsOfDate, mappingId: selectedMappingId, columnMapping: fullMapping(mapping) };
}

// The preview table: the first eight headers and the first five rows, "-" for
// an empty or missing value.
export const PREVIEW_COLUMN_LIMIT = 8;
export const PREVIEW_ROW_LIMIT = 5;

export function previewTable(preview: StockCsvPreview): { headers: string[]; rows: string[][] } {
  const headers = preview.headers.slice(0, PREVIEW_COLUMN_LIMIT);
  const rows = preview.rows
    .slice(0, PREVIEW_ROW_LIMIT)
    .map((row) => headers.map((header) => (row[header] ? row[header] : '-')));
  return { headers, rows };
}

// The value of a field's select: "none" for no column, "h<index>" for a
// header of the file, "" (the placeholder) for a header the file lacks.
export const NO_COLUMN_VALUE = 'none';

export function columnSelectValue(headers: readonly string[], header: string | null | undefined): string {
  if (!header) return NO_COLUMN_VALUE;
  const index = headers.indexOf(header);
  return index < 0 ? '' : `h${index}`;
}

export function headerOfSelectValue(headers: readonly string[], value: string): string | null {
  if (value === NO_COLUMN_VALUE) return null;
  return headers[Number(value.slice(1))] ?? null;
}

// The question asked before a stored snapshot is deleted, naming it.
export function snapshotDeleteQuestion(snapshot: StockSnapshotSummary): string {
  return `現在庫データ「${snapshot.sourceFileBasename}」（インポート日時 ${formatDateTime(snapshot.importedAt)}、在庫基準日 ${snapshot.stockAsOfDate || '-'}）を削除します。削除しますか？`;
}
