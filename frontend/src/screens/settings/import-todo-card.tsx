// How far the preparation has come: grey for missing, green with a check for done.
import { Circle, CircleCheck } from 'lucide-react';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../ui/card';
import { cn } from '../../ui/cn';
import type { TodoItem } from './pre-import-state';

// Until the stored master and the snapshots are read, the card says so
// instead of showing them as missing.
export function ImportTodoCard({ items, loading = false }: { items: readonly TodoItem[]; loading?: boolean }) {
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
        <ul aria-label="インポートTodo" className="grid gap-3 lg:grid-cols-3">
          {items.map((item) => (
            <li
              key={item.label}
              data-testid="todo-item"
              data-ready={item.ready}
              className={cn(
                'flex gap-3 border p-4',
                item.ready ? 'border-success text-success' : 'border-border text-muted-foreground',
              )}
            >
              {item.ready ? (
                <CircleCheck className="size-5 shrink-0" aria-label="完了" />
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
        )}
      </CardContent>
    </Card>
  );
}
