// The recent adopted-drug exports, newest first, and a button that clears them.
import { RefreshCw, Trash2 } from 'lucide-react';
import { Fragment, useCallback, useEffect, useRef, useState } from 'react';
import { clearConversionHistory, getConversionHistory } from '../../lib/commands';
import { errorText } from '../../lib/errors';
import { confirmDeletion } from '../../lib/host';
import { failureMessages, failureOf, readStored, UNREADABLE_TEXT, valueOr } from '../../lib/stored-read';
import type { ConversionHistoryEntry } from '../../lib/types';
import { Button } from '../../ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../ui/card';
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from '../../ui/table';
import { useActionFailure } from '../action-failure';
import { ErrorBox } from '../error-box';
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

const HISTORY_UNREADABLE_TEXT = '採用薬リスト作成履歴を読み込めませんでした。';
const CLEAR_FAILED_TEXT = '履歴を削除できませんでした。';

export function HistoryScreen() {
  const [entries, setEntries] = useState<ConversionHistoryEntry[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [clearing, setClearing] = useState(false);
  // Why the history could not be read, and why the last clearing failed.
  const [readFailure, setReadFailure] = useState<string | null>(null);
  const { error, reveals, setError } = useActionFailure();
  const shown = useRef(true);

  const load = useCallback(async () => {
    const read = await readStored(getConversionHistory(), HISTORY_UNREADABLE_TEXT);
    if (!shown.current) return;
    setEntries(valueOr(read, []));
    setReadFailure(failureOf(read));
    setLoaded(true);
  }, []);

  useEffect(() => {
    shown.current = true;
    void load();
    return () => {
      shown.current = false;
    };
  }, [load]);

  // Asks first, naming what goes: every entry at once. A failed clearing
  // keeps the table as it was and says so.
  const clear = async () => {
    setError(null);
    if (!(await confirmDeletion(historyClearQuestion(entries.length)))) return;
    setClearing(true);
    try {
      await clearConversionHistory();
      setEntries([]);
    } catch (failure) {
      setError(errorText(failure, CLEAR_FAILED_TEXT));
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
      <ErrorBox title="処理できませんでした" messages={failureMessages([readFailure, error])} reveal={reveals} />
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
          ) : readFailure !== null ? (
            <div className="flex flex-wrap items-center gap-3" data-testid="history-unreadable">
              <p className="text-sm font-bold text-destructive">採用薬リスト作成履歴を{UNREADABLE_TEXT}</p>
              <Button variant="outline" size="sm" onClick={() => void load()}>
                <RefreshCw aria-hidden="true" />
                再読み込み
              </Button>
            </div>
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
