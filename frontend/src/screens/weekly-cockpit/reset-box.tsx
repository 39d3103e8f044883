// Two ways back: delete only the shown run, or wipe everything derived from
// the claims files (for another pharmacy's data taken in by mistake).
import { RotateCcw, Trash2 } from 'lucide-react';
import { Button } from '../../ui/button';
import { Disclosure } from './disclosure';

export function ResetBox({
  hasRun,
  busy,
  onDeleteRun,
  onFullReset,
}: {
  hasRun: boolean;
  busy: boolean;
  onDeleteRun: () => void;
  onFullReset: () => void;
}) {
  return (
    <Disclosure summary="データのリセット" contentClassName="flex flex-col gap-4">
      <p className="text-sm text-muted-foreground">
        週次結果だけをやり直す場合と、他店舗データ混入時に加工データ・現在庫・内部鍵まで初期化する場合を分けています。元の.cyoと書き出し済みファイルは削除しません。
      </p>
      <div className="flex flex-wrap gap-3">
        <Button variant="outline" disabled={busy || !hasRun} onClick={onDeleteRun}>
          <RotateCcw aria-hidden="true" />
          現在の週次結果を削除
        </Button>
        <Button variant="destructive" disabled={busy} onClick={onFullReset}>
          <Trash2 aria-hidden="true" />
          完全初期化
        </Button>
      </div>
    </Disclosure>
  );
}
