// What the security screen promises and how it reads the back end's status.
import type { AppSecurityStatus } from '../../lib/types';

export const SECURITY_STATEMENTS = [
  'このアプリはレセプトデータを外部送信しません',
  'Tavrelカルドナへのアップロードは手動です',
  'Tavrel取り込みボタンはブラウザを開くだけで、CSVを自動送信しません',
  '元ファイルは上書きしません',
  'ログに患者情報を保存しません',
  '出力CSVには患者情報・保険証情報・医療機関情報を含めません',
  'アップデート確認ではレセプトデータを送信しません',
] as const;

export interface SecurityTile {
  label: string;
  safe: boolean;
}

// The four tiles in screen order. Until the status arrives the tiles hold the
// back end's fixed design, everything safe; the screen shows them as loading
// then, and as unreadable when the status cannot be read.
export function securityTiles(status: AppSecurityStatus | null): SecurityTile[] {
  return [
    { label: 'ローカル処理', safe: status ? status.localOnly : true },
    { label: 'テレメトリ', safe: status ? !status.telemetryEnabled : true },
    { label: 'アップロード機能', safe: status ? !status.uploadEnabled : true },
    { label: 'レセプト本文ログ', safe: status ? !status.rawReceiptLoggingEnabled : true },
  ];
}
