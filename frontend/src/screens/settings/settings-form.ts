// The settings form: its values, the rules checked before saving, and the
// record sent to the back end.
import { z } from '../../lib/schema';
import type { AppSettings } from '../../lib/types';

const presentText = z.string().min(1).nullable().optional();
const anyText = z.string().nullable().optional();

// A value that breaks a rule blocks saving without a message.
export const settingsSchema = z.object({
  csvWithBom: z.boolean(),
  includeQuantityStatsByDefault: z.boolean(),
  decimalPlaces: z.number().int().min(0).max(4),
  confirmOverwrite: z.boolean(),
  checkUpdatesOnStartup: z.boolean(),
  saveHistory: z.boolean(),
  includeInputFileNamesInReport: z.boolean(),
  drugMasterPath: presentText,
  drugMasterImportedAt: presentText,
  adoptedMedicineUploadUrl: anyText,
  deadStockCandidateUploadUrl: anyText,
});

export type SettingsFormValues = z.infer<typeof settingsSchema>;

// The form shows a null address as an empty field.
export function formValuesOf(settings: AppSettings): SettingsFormValues {
  return {
    ...settings,
    adoptedMedicineUploadUrl: settings.adoptedMedicineUploadUrl ?? '',
    deadStockCandidateUploadUrl: settings.deadStockCandidateUploadUrl ?? '',
  };
}

function trimmedAddress(url: string | null | undefined): string | null {
  const text = url?.trim() ?? '';
  return text === '' ? null : text;
}

// The whole record, keys in the back end's order; each address trimmed and an
// empty one sent as null.
export function settingsToSave(values: SettingsFormValues): AppSettings {
  return {
    csvWithBom: values.csvWithBom,
    includeQuantityStatsByDefault: values.includeQuantityStatsByDefault,
    decimalPlaces: values.decimalPlaces,
    confirmOverwrite: values.confirmOverwrite,
    checkUpdatesOnStartup: values.checkUpdatesOnStartup,
    saveHistory: values.saveHistory,
    includeInputFileNamesInReport: values.includeInputFileNamesInReport,
    drugMasterPath: values.drugMasterPath ?? null,
    drugMasterImportedAt: values.drugMasterImportedAt ?? null,
    adoptedMedicineUploadUrl: trimmedAddress(values.adoptedMedicineUploadUrl),
    deadStockCandidateUploadUrl: trimmedAddress(values.deadStockCandidateUploadUrl),
  };
}

export type SwitchSetting =
  | 'csvWithBom'
  | 'includeQuantityStatsByDefault'
  | 'confirmOverwrite'
  | 'saveHistory'
  | 'includeInputFileNamesInReport'
  | 'checkUpdatesOnStartup';

export const SWITCH_SETTINGS: readonly { key: SwitchSetting; label: string; description: string }[] = [
  { key: 'csvWithBom', label: 'UTF-8 BOM付きCSV', description: 'Excelで開きやすいCSVを既定にします。' },
  {
    key: 'includeQuantityStatsByDefault',
    label: '内部保存用の数量統計を含める',
    description: '採用薬CSVには出力せず、保存済み加工データの内部集計に使います。',
  },
  { key: 'confirmOverwrite', label: '既存ファイル上書き時に確認', description: '既存ファイルへの上書きを防ぎます。' },
  { key: 'saveHistory', label: '履歴を保存する', description: '安全な採用薬リスト作成サマリーだけ保存します。' },
  {
    key: 'includeInputFileNamesInReport',
    label: 'レポートに入力ファイル名を含める',
    description: 'basenameのみ。フルパスは保存しません。',
  },
  {
    key: 'checkUpdatesOnStartup',
    label: '起動時にアップデート確認',
    description: 'ONの場合、起動時に公開アップデートfeedへバージョン確認だけを行います。レセプトデータは送信しません。',
  },
];

export const DEFAULT_ADOPTED_UPLOAD_PLACEHOLDER = 'https://www.kardona.jp/pharmacies/adopted_medicines#csv-import';
export const DEFAULT_DEAD_STOCK_UPLOAD_PLACEHOLDER = 'https://www.kardona.jp/pharmacies/medicines#dead-stock-candidate-import';
