// How far the preparation has come: grey for missing, green with a check for done.
import { Circle, CircleAlert, CircleCheck, RefreshCw } from 'lucide-react';
import { Button } from '../../ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../ui/card';
import { cn } from '../../ui/cn';
import type { TodoItem } from './pre-import-state';

// Until the stored master and the snapshots are read, the card says so
// instead of showing them as missing.
// An item whose stored data could not be read offers to read again.
export function ImportTodoCard({
  items,
  loading = false,
  onReload,
}: {
  items: readonly TodoItem[];
  loading?: boolean;
  onReload: () => void;
}) {
  return (
    <Card>
      <CardHeader>
        <CardTitle>インポートTodo</CardTitle>
        <CardDescription>
          灰色は未完了、緑のチェックは完了です。上から順に準備すると発注推奨へ進みやすくなります。
        </CardDescription>
      </CardHeader>
      <CardContent>
        {loading ? (
          <p role="status" data-testid="todo-loading" className="text-sm text-muted-foreground">
            準備状況を読み込んでいます。
          </p>
        ) : (
        <div className="flex flex-col gap-3">
        <ul aria-label="インポートTodo" className="grid gap-3 lg:grid-cols-3">
          {items.map((item) => (
            <li
              key={item.label}
              data-testid="todo-item"
              data-ready={item.ready}
              data-unreadable={item.unreadable || undefined}
              className={cn(
                'flex gap-3 border p-4',
                item.ready ? 'border-success text-success' : 'border-border text-muted-foreground',
                item.unreadable && 'border-destructive text-destructive',
              )}
            >
              {item.ready ? (
                <CircleCheck className="size-5 shrink-0" aria-label="完了" />
              ) : item.unreadable ? (
                <CircleAlert className="size-5 shrink-0" aria-label="読み込み失敗" />
              ) : (
                <Circle className="size-5 shrink-0" aria-label="未完了" />
              )}
              <div className="flex flex-col gap-1">
                <p className="font-bold">{item.label}</p>
                <p className="text-sm">{item.dateLine}</p>
                <p className="text-sm">{item.nextStep}</p>
              </div>
            </li>
          ))}
        </ul>
        {items.some((item) => item.unreadable) && (
          <div>
            <Button variant="outline" onClick={onReload}>
              <RefreshCw aria-hidden="true" />
              再読み込み
            </Button>
          </div>
        )}
        </div>
        )}
      </CardContent>
    </Card>
  );
}
