// The recent adopted-drug exports, newest first, and a button that clears them.
import { Trash2 } from 'lucide-react';
import { Fragment, useEffect, useState } from 'react';
import { clearConversionHistory, getConversionHistory } from '../../lib/commands';
import { confirmDeletion } from '../../lib/host';
import type { ConversionHistoryEntry } from '../../lib/types';
import { Button } from '../../ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../ui/card';
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from '../../ui/table';
import { ScreenHeader } from '../screen-header';
import { HISTORY_COLUMNS, fileNameSegments, historyCells, historyClearQuestion, timeSegments } from './history-cells';

// The text as it is, with places where the line may wrap.
function Wrapping({ segments }: { segments: string[] }) {
  return segments.map((segment, index) => (
    <Fragment key={index}>
      {index > 0 && <wbr />}
      {segment}
    </Fragment>
  ));
}

export function HistoryScreen() {
  const [entries, setEntries] = useState<ConversionHistoryEntry[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [clearing, setClearing] = useState(false);

  useEffect(() => {
    let shown = true;
    getConversionHistory()
      .then(
        (list) => shown && setEntries(list),
        () => shown && setEntries([]),
      )
      .finally(() => shown && setLoaded(true));
    return () => {
      shown = false;
    };
  }, []);

  // Asks first, naming what goes: every entry at once.
  const clear = async () => {
    if (!(await confirmDeletion(historyClearQuestion(entries.length)))) return;
    setClearing(true);
    try {
      await clearConversionHistory();
      setEntries([]);
    } catch {
      // A failed clearing keeps the table as it was.
    } finally {
      setClearing(false);
    }
  };

  return (
    <div className="flex flex-col gap-8">
      <ScreenHeader
        badge="履歴"
        title="直近の採用薬リスト作成履歴"
        description="履歴には実行日時、出力ファイル名、処理件数だけを保存します。入力ファイルのフルパスやレセプト本文は保存しません。"
        action={
          <Button variant="outline" onClick={clear} disabled={entries.length === 0 || clearing}>
            <Trash2 aria-hidden="true" />
            履歴を全削除
          </Button>
        }
      />
      <Card>
        <CardHeader>
          <CardTitle>履歴一覧</CardTitle>
          <CardDescription>ローカル保存のみ。外部送信は行いません。</CardDescription>
        </CardHeader>
        <CardContent>
          {!loaded ? (
            <p role="status" className="text-sm text-muted-foreground">
              採用薬リスト作成履歴を読み込んでいます。
            </p>
          ) : entries.length === 0 ? (
            <p className="text-sm text-muted-foreground">まだ採用薬リスト作成履歴はありません。</p>
          ) : (
            <Table>
              <TableHeader>
                <TableRow>
                  {HISTORY_COLUMNS.map((column) => (
                    <TableHead key={column}>{column}</TableHead>
                  ))}
                </TableRow>
              </TableHeader>
              <TableBody>
                {entries.map((entry, index) => {
                  const cells = historyCells(entry);
                  return (
                    <TableRow key={index}>
                      <TableCell className="font-mono">
                        <Wrapping segments={timeSegments(cells.executedAt)} />
                      </TableCell>
                      <TableCell className="font-medium">
                        <Wrapping segments={fileNameSegments(cells.outputCsvFileName)} />
                      </TableCell>
                      <TableCell>{cells.processedFileCount}</TableCell>
                      <TableCell>{cells.exportedDrugCount}</TableCell>
                      <TableCell className="whitespace-nowrap">{cells.judgementPeriod}</TableCell>
                      <TableCell>{cells.warningCount}</TableCell>
                      <TableCell className="font-mono">{cells.appVersion}</TableCell>
                    </TableRow>
                  );
                })}
              </TableBody>
            </Table>
          )}
        </CardContent>
      </Card>
    </div>
  );
}
