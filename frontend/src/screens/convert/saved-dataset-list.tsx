// The saved claims datasets: choose those merged into the export, or delete one.
import { History, RefreshCw, Trash2 } from 'lucide-react';
import { useId } from 'react';
import { formatDateTime } from '../../lib/date-time';
import { formatCount } from '../../lib/format';
import { UNREADABLE_TEXT } from '../../lib/stored-read';
import type { ReceiptDatasetSummary } from '../../lib/types';
import { Alert, AlertDescription, AlertTitle } from '../../ui/alert';
import { Badge } from '../../ui/badge';
import { Button } from '../../ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../ui/card';
import { Checkbox } from '../../ui/checkbox';
import { Label } from '../../ui/label';
import { coverageText, importSummaryText } from './adopted-list';
import type { ActionFailureState } from '../action-failure';
import { FailurePlace } from '../error-box';
import { Tile } from '../tile';

const FAILURE_TITLE = '処理できませんでした';

export interface SavedDatasetListProps {
  datasets: readonly ReceiptDatasetSummary[];
  selectedIds: readonly string[];
  onToggle: (id: string) => void;
  onDelete: (id: string) => void;
  // The list has not been read yet.
  loading?: boolean;
  // The list could not be read; it may hold datasets all the same.
  unreadable?: boolean;
  onReload: () => void;
  // A refused deletion is shown on its row.
  failure: ActionFailureState;
}

function DatasetRow({
  dataset,
  selected,
  onToggle,
  onDelete,
  failure,
}: {
  dataset: ReceiptDatasetSummary;
  selected: boolean;
  onToggle: () => void;
  onDelete: () => void;
  failure: ActionFailureState;
}) {
  const checkboxId = useId();
  const reusable = dataset.reusableForConversion;
  const summary = importSummaryText(dataset);
  const coverage = coverageText(dataset);
  return (
    <li className="border border-border p-4" data-testid="saved-dataset">
      <FailurePlace failure={failure} title={FAILURE_TITLE}>
        <div className="flex flex-wrap items-center gap-3">
          <div className="flex items-center gap-2">
            <Checkbox id={checkboxId} checked={selected} disabled={!reusable} onCheckedChange={() => onToggle()} />
            <Label htmlFor={checkboxId}>使用する</Label>
          </div>
          {reusable ? (
            <Badge variant="success">再利用可</Badge>
          ) : (
            <Badge variant="secondary">対象外</Badge>
          )}
          <div className="ml-auto flex items-center gap-2">
            <Button variant={selected ? 'secondary' : 'outline'} size="sm" disabled={!reusable} onClick={onToggle}>
              {selected ? '選択解除' : '使用する'}
            </Button>
            <Button variant="ghost" size="icon" aria-label="保存済み加工データを削除" onClick={onDelete}>
              <Trash2 />
            </Button>
          </div>
        </div>
        <div className="grid grid-cols-2 gap-2 lg:grid-cols-3 xl:grid-cols-6">
          <Tile label="生成日時">{formatDateTime(dataset.generatedAt)}</Tile>
          <Tile label="判定期間">{dataset.judgementPeriod || '期間不明'}</Tile>
          <Tile label="薬剤数">{formatCount(dataset.drugCount)}</Tile>
          <Tile label="加工イベント">{formatCount(dataset.processedEventCount)}</Tile>
          <Tile label="警告">{formatCount(dataset.warningCount)}</Tile>
          {summary !== null && <Tile label="今回の取込">{summary}</Tile>}
        </div>
        {dataset.outputCsvFileName && (
          <p className="text-sm">
            CSV: <span className="font-mono">{dataset.outputCsvFileName}</span>
          </p>
        )}
        {coverage !== null && <p className="text-sm text-muted-foreground">{coverage}</p>}
      </FailurePlace>
    </li>
  );
}

export function SavedDatasetList({
  datasets,
  selectedIds,
  onToggle,
  onDelete,
  loading = false,
  unreadable = false,
  onReload,
  failure,
}: SavedDatasetListProps) {
  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <History className="size-5 text-primary" aria-hidden="true" />
          保存済み加工データを使う
        </CardTitle>
        <CardDescription>
          採用薬リスト作成と在庫予測で共通の加工データです。患者情報、入力ファイルのフルパス、レセプト本文は保存しません。
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <Alert>
          <AlertTitle>共通保存データ</AlertTitle>
          <AlertDescription>
            後日追加した.cyoとマージできます。保存されるのは薬剤別集計とHMAC済み加工イベントのみです。
          </AlertDescription>
        </Alert>
        {loading ? (
          <p role="status" className="text-sm text-muted-foreground">
            保存済み加工データを読み込んでいます。
          </p>
        ) : unreadable ? (
          <div className="flex flex-wrap items-center gap-3" data-testid="datasets-unreadable">
            <p className="text-sm font-bold text-destructive">保存済み加工データを{UNREADABLE_TEXT}</p>
            <Button variant="outline" size="sm" onClick={onReload}>
              <RefreshCw aria-hidden="true" />
              再読み込み
            </Button>
          </div>
        ) : datasets.length === 0 ? (
          <p className="text-sm text-muted-foreground">保存済み加工データはありません。</p>
        ) : (
          <ul aria-label="保存済み加工データ" className="flex flex-col gap-3">
            {datasets.map((dataset) => (
              <DatasetRow
                key={dataset.id}
                dataset={dataset}
                selected={selectedIds.includes(dataset.id)}
                onToggle={() => onToggle(dataset.id)}
                onDelete={() => onDelete(dataset.id)}
                failure={failure}
              />
            ))}
          </ul>
        )}
      </CardContent>
    </Card>
  );
}
