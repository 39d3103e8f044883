// The application's data-handling promises and the back end's security status.
import { CircleCheck, ShieldCheck, ShieldHalf } from 'lucide-react';
import { useEffect, useState } from 'react';
import { getAppSecurityStatus } from '../../lib/commands';
import { failureMessages, failureOf, readStored, UNREADABLE_TEXT, valueOr } from '../../lib/stored-read';
import type { AppSecurityStatus } from '../../lib/types';
import { Alert, AlertDescription, AlertTitle } from '../../ui/alert';
import { Badge } from '../../ui/badge';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../ui/card';
import { ErrorBox } from '../error-box';
import { ScreenHeader } from '../screen-header';
import { SECURITY_STATEMENTS, securityTiles, type SecurityTile } from './security-status';

function SecurityStatusTile({ label, safe, loading, unreadable }: SecurityTile & { loading: boolean; unreadable: boolean }) {
  return (
    <li className="flex items-center gap-3 border border-border px-4 py-3">
      <ShieldCheck className="size-5 shrink-0 text-primary" aria-hidden="true" />
      <span className="flex-1 font-bold">{label}</span>
      {loading ? (
        <Badge variant="secondary">読み込み中</Badge>
      ) : unreadable ? (
        <Badge variant="warning">{UNREADABLE_TEXT}</Badge>
      ) : (
        <Badge variant={safe ? 'success' : 'destructive'}>{safe ? '安全' : '確認が必要'}</Badge>
      )}
    </li>
  );
}

const STATUS_UNREADABLE_TEXT = '実行時ステータスを読み込めませんでした。';

export function SecurityScreen() {
  const [status, setStatus] = useState<AppSecurityStatus | null>(null);
  // The status has not answered yet: no tile claims anything before it does.
  const [loading, setLoading] = useState(true);
  // A status that could not be read is not shown as safe.
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    let shown = true;
    void readStored(getAppSecurityStatus(), STATUS_UNREADABLE_TEXT).then((read) => {
      if (!shown) return;
      setStatus(valueOr(read, null));
      setFailure(failureOf(read));
      setLoading(false);
    });
    return () => {
      shown = false;
    };
  }, []);

  return (
    <div className="flex flex-col gap-8">
      <ScreenHeader
        badge="セキュリティ"
        title="レセプトデータを端末内で扱うための設計"
        description="TavrelOrrin は匿名化済み採用薬CSVを作るためのローカルアプリです。外部送信ではなく、ユーザーが確認したCSVを手動でアップロードする前提です。"
      />
      <Alert variant="success" icon={<ShieldCheck className="text-success" />}>
        <AlertTitle>ローカル処理のみ</AlertTitle>
        <AlertDescription>レセプトデータ、医薬品マスター、採用薬リスト作成結果は端末内で処理します。</AlertDescription>
      </Alert>
      <ul aria-label="データの取り扱い" className="grid gap-4 md:grid-cols-2">
        {SECURITY_STATEMENTS.map((statement) => (
          <li key={statement} className="flex items-start gap-3 border border-border bg-card p-4 text-sm font-bold">
            <CircleCheck className="mt-0.5 size-5 shrink-0 text-success" aria-hidden="true" />
            <span>{statement}</span>
          </li>
        ))}
      </ul>
      <Card>
        <CardHeader>
          <CardTitle className="flex items-center gap-2">
            <ShieldHalf className="size-5 text-primary" aria-hidden="true" />
            実行時ステータス
          </CardTitle>
          <CardDescription>現在のアプリ設定を安全性の観点で表示します。</CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-4">
          <ErrorBox title="確認できませんでした" messages={failureMessages([failure])} />
          <ul aria-label="実行時ステータス" className="grid gap-3 md:grid-cols-2">
            {securityTiles(status).map((tile) => (
              <SecurityStatusTile key={tile.label} {...tile} loading={loading} unreadable={failure !== null} />
            ))}
          </ul>
        </CardContent>
      </Card>
    </div>
  );
}
