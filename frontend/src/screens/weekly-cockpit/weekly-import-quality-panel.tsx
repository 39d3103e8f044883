// What this run took in (new, duplicate and corrected events, duplicate
// files) and what the data-quality check found, before any decision.
import { formatCount } from '../../lib/format';
import type { WeeklyCockpitRun } from '../../lib/types';
import { Badge } from '../../ui/badge';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../ui/card';
import { issueBadge } from './cockpit-texts';
import { ValueTile } from './cockpit-tiles';

export function WeeklyImportQualityPanel({ run }: { run: Pick<WeeklyCockpitRun, 'importSummary' | 'dataQuality'> }) {
  const summary = run.importSummary;
  const counted = (count: number, warning: boolean) => ({ text: formatCount(count), warning: warning && count > 0 });
  const issues = run.dataQuality.issues;
  return (
    <Card data-testid="import-quality">
      <CardHeader>
        <CardTitle>今回の取込・データ品質</CardTitle>
        <CardDescription>
          重複は二重計上せず、訂正は新しい内容を採用します。注意内容を確認してから発注判断へ進んでください。
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
          <ValueTile label="新規イベント" value={counted(summary.newEventCount, false)} />
          <ValueTile label="重複除外" value={counted(summary.duplicateEventCount, true)} />
          <ValueTile label="訂正反映" value={counted(summary.updatedEventCount, true)} />
          <ValueTile label="重複ファイル" value={counted(summary.duplicateFileCount, true)} />
        </div>
        {issues.length === 0 ? (
          <p className="text-sm text-muted-foreground">入力データに注意事項はありません。</p>
        ) : (
          <ul aria-label="データ品質の注意事項" className="flex flex-col border border-border">
            {issues.map((issue, index) => {
              const badge = issueBadge(issue.severity);
              return (
                <li key={index} className="flex items-start gap-3 border-b border-border px-4 py-3 text-sm last:border-b-0">
                  <Badge variant={badge.variant} className="shrink-0">
                    {badge.label}
                  </Badge>
                  <span className="min-w-0 flex-1 self-center break-words">{issue.message}</span>
                  {issue.count > 0 && <span className="shrink-0 self-center font-bold">{formatCount(issue.count)}</span>}
                </li>
              );
            })}
          </ul>
        )}
      </CardContent>
    </Card>
  );
}
