// The Japanese label of each warning code the back end reports. A code this
// table does not know yet is shown as it is, so a newer back end's warning is
// never hidden.
const WARNING_CODE_LABELS: Readonly<Record<string, string>> = {
  UNKNOWN_RECORD_TYPE: '不明なレコード種別',
  UNKNOWN_ENCODING: '文字コード未確定',
  MISSING_DRUG_CODE: '薬剤コード未取得',
  MISSING_DRUG_NAME: '薬剤名未取得',
  UNSUPPORTED_LINE_FORMAT: '未対応の行形式',
  QUANTITY_STATS_DISABLED: '数量統計は無効',
  FILE_SKIPPED: 'ファイルをスキップ',
  DRUG_MASTER_NOT_CONFIGURED: '医薬品マスター未設定',
  DRUG_MASTER_NOT_FOUND: '医薬品マスター未照合',
  DUPLICATE_DRUG_MERGED: '重複医薬品を統合',
  SAVED_CONVERSION_DATA_MERGED: '保存済みデータを統合',
  INVENTORY_UNKNOWN_DATE: '日付未取得',
  INVENTORY_UNKNOWN_DAYS_SUPPLY: '処方日数未取得',
  INVENTORY_MISSING_QUANTITY: '数量未取得',
  INVENTORY_MISSING_DRUG_CODE: '薬剤コード未取得',
  INVENTORY_EXCLUDED_BY_SETTINGS: '設定により除外',
  INVENTORY_DUPLICATE_EVENT_SKIPPED: '重複候補除外',
  INVENTORY_OUTSIDE_HISTORY_RANGE: '履歴範囲外',
  INVENTORY_OUTSIDE_PREDICTION_PERIOD: '発注対象期間外',
  INVENTORY_SNAPSHOT_SAVE_FAILED: '予測データ保存失敗',
};

export function warningCodeLabel(code: string): string {
  return Object.hasOwn(WARNING_CODE_LABELS, code) ? WARNING_CODE_LABELS[code] : code;
}
